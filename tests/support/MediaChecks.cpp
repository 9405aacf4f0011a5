/*
 * Runs ffmpeg and ffprobe on media files and turns their text output into error lists, durations,
 * packet counts and times, giving each path as "file:" so it is not read as a protocol.
 * RepairWithManager drives one repair through a fresh engine manager, which is kept and never
 * deleted, and returns its result, callback record and preview path. MakeH264AacClip builds the
 * input clips.
 */
#include "support/MediaChecks.h"

#include <cstdio>
#include <sstream>

#include "support/ReelfixBinding.h"
#include "support/TestSupport.h"

namespace testing_support {

std::vector<std::string> DecodeErrors(const std::string& path, const std::vector<std::string>& tolerated) {
  const ProgramRun run = Run("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + path, "-f", "null", "-"});
  std::vector<std::string> errors;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    bool skip = false;
    for (const std::string& text : tolerated) skip = skip || line.find(text) != std::string::npos;
    if (!skip) errors.push_back(line);
  }
  // A failing exit whose lines were all tolerated, or that printed none, still gives one entry, so
  // a failed decode never comes back empty.
  if (run.exitStatus != 0 && errors.empty()) errors.push_back("ffmpeg exit status " + std::to_string(run.exitStatus));
  return errors;
}

double StreamSeconds(const std::string& path, const std::string& stream) {
  const ProgramRun run = Run("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries", "stream=duration",
                                         "-of", "default=nw=1:nk=1", "file:" + path});
  try {
    // std::stod parses the leading number; "N/A" or empty output throws and gives -1.
    return std::stod(run.out);
  } catch (...) {
    return -1;
  }
}

int SurvivingFrames(const std::string& original, const std::string& stream, int64_t cut) {
  int count = 0;
  for (const PacketInfo& packet : ListPackets(original, stream))
    if (packet.pos >= 0 && packet.pos + packet.size <= cut) ++count;
  return count;
}

double SurvivingSeconds(const std::string& original, const std::string& stream, int64_t cut) {
  const ProgramRun run = Run("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                         "packet=pos,size,duration_time", "-of", "csv=p=0", "file:" + original});
  double seconds = 0;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    double duration = 0;
    long long size = 0, pos = 0;
    // Lines that do not give three numbers, such as those holding N/A, add nothing.
    if (std::sscanf(line.c_str(), "%lf,%lld,%lld", &duration, &size, &pos) == 3 && pos >= 0 && pos + size <= cut)
      seconds += duration;
  }
  return seconds;
}

std::vector<double> PresentationTimes(const std::string& path, const std::string& stream) {
  const ProgramRun run = Run("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time",
                                         "-of", "csv=p=0", "file:" + path});
  std::vector<double> times;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    try {
      // Empty lines are skipped; the -1 below keeps each later time at its packet's index.
      if (!line.empty()) times.push_back(std::stod(line));
    } catch (...) {
      times.push_back(-1);  // "N/A": no time
    }
  }
  return times;
}

ManagerRepair RepairWithManager(const std::string& damaged, const std::string& sample, const std::string& folder) {
  static RecordingDelegate delegate;  // the manager keeps it; it must outlive every manager
  // Cleared so that calls and messages hold only this repair.
  delegate.clear();
  ManagerRepair repair;
  IVideoRepairManager* manager = NewManagerFromLibrary();
  // Without a manager, or when Init fails, result stays -1 and the other fields stay empty.
  if (!manager) return repair;
  // A host never deletes its manager; keeping it reachable tells the leak
  // checker the same.
  static auto* managers = new std::vector<IVideoRepairManager*>;
  managers->push_back(manager);
  // The log folder is `folder` itself and the work folder lies below it.
  if (manager->Init(&delegate, Wide(folder).c_str(), Wide(folder + "/work").c_str()) != 0) return repair;
  repair.result = manager->AdvanceRepair(Wide(damaged).c_str(), Wide(sample).c_str());
  repair.calls = delegate.calls();
  repair.messages = delegate.messages();
  wchar_t preview[kPreviewPathCapacity] = {};
  if (manager->VideoPreview(preview, Wide(damaged).c_str()) == 0) repair.output = Narrow(preview);
  return repair;
}

void MakeH264AacClip(const std::string& path, const std::string& source, const std::string& seconds,
                     const std::vector<std::string>& extra) {
  // Asked once per process: the static keeps the first answer for every later clip.
  static const bool x264 = Run("ffmpeg", {"-hide_banner", "-encoders"}).out.find("libx264") != std::string::npos;
  std::vector<std::string> arguments = {"-f",      "lavfi",     "-i",       source + "=size=640x360:rate=25",
                                        "-f",      "lavfi",     "-i",       "sine=frequency=440:sample_rate=48000",
                                        "-t",      seconds,     "-c:v",     x264 ? "libx264" : "mpeg4",
                                        "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                        "-g",      "25",        "-b:v",     "2M",
                                        "-c:a",    "aac"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  arguments.push_back(path);
  MakeMedia(arguments);
}

}  // namespace testing_support
