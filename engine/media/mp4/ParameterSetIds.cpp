/*
 * Reads pic_parameter_set_id from H.264 and H.265 slice headers and from the PPS units in a
 * configuration's avcC or hvcC record, so the two can be compared. The fields are Exp-Golomb codes
 * read with H264BitReader after the NAL header, one byte for H.264 and two for H.265, and ids
 * beyond the standards' ranges are refused. It also gives the byte size of each unit's length
 * prefix from the record.
 */
#include "mp4/ParameterSetIds.h"

#include "H264BitReader.h"

namespace media::mp4 {

namespace {

// Exp-Golomb ue(v) (H.264 §9.1), at most 31 leading zeros.
bool readUE(H264BitReader& reader, int* value) {
  // Counts zero bits up to the first 1, then reads as many bits again: 00101 has 2 zeros and rest
  // 1, so (1 << 2) - 1 + 1 = 4.
  int zeros = 0;
  int bit = 0;
  while (true) {
    if (!reader.ReadBits(1, &bit)) return false;
    if (bit) break;
    // Beyond 31 zeros the value no longer fits an int.
    if (++zeros > 31) return false;
  }
  int rest = 0;
  if (zeros > 0 && !reader.ReadBits(zeros, &rest)) return false;
  *value = static_cast<int>((1u << zeros) - 1 + static_cast<unsigned>(rest));
  return true;
}

// Ids beyond most, up to 255 for H.264 and 63 for H.265, give nothing.
std::optional<int> readId(H264BitReader& reader, int most) {
  int id = 0;
  if (!readUE(reader, &id) || id < 0 || id > most) return std::nullopt;
  return id;
}

constexpr int kMostAvcPpsId = 255;
constexpr int kMostHevcPpsId = 63;

// The id is the first field after the PPS NAL header; a unit no longer than the header gives
// nothing.
std::optional<int> ppsIdOfParameterSet(bool hevc, const std::vector<uint8_t>& pps) {
  const size_t header = hevc ? 2 : 1;
  if (pps.size() <= header) return std::nullopt;
  H264BitReader reader;
  if (!reader.Initialize(pps.data() + header, static_cast<int64_t>(pps.size() - header))) return std::nullopt;
  return readId(reader, hevc ? kMostHevcPpsId : kMostAvcPpsId);
}

}  // namespace

std::optional<int> SlicePpsId(bool hevc, const uint8_t* unit, int64_t size) {
  const int64_t header = hevc ? 2 : 1;
  if (!unit || size <= header) return std::nullopt;
  H264BitReader reader;
  if (!reader.Initialize(unit + header, size - header)) return std::nullopt;
  int value = 0;
  if (hevc) {
    const int type = (unit[0] >> 1) & 0x3F;
    // Only slice types 0–9 and 16–21 pass; the IRAP types 16–21 have one more flag before the id.
    if (type > 21 || (type > 9 && type < 16)) return std::nullopt;
    if (!reader.ReadBits(1, &value)) return std::nullopt;                // first_slice_segment_in_pic_flag
    if (type >= 16 && !reader.ReadBits(1, &value)) return std::nullopt;  // no_output_of_prior_pics_flag
    return readId(reader, kMostHevcPpsId);
  }
  const int type = unit[0] & 0x1F;
  // Only non-IDR (1) and IDR (5) slices.
  if (type != 1 && type != 5) return std::nullopt;
  if (!readUE(reader, &value)) return std::nullopt;               // first_mb_in_slice
  // slice_type runs 0 to 9.
  if (!readUE(reader, &value) || value > 9) return std::nullopt;  // slice_type
  return readId(reader, kMostAvcPpsId);
}

// Ids that do not parse are left out and duplicates fall together; a configuration without a
// matching record gives an empty set.
std::set<int> PpsIdsOf(const Mp4RepairConfig& config) {
  std::set<int> ids;
  if (config.videoType == VideoCodec::kHevc && config.hevcConfig) {
    for (const HVCCNALArray& array : config.hevcConfig->arrays) {
      if ((array.headerByte & 0x3F) != 34) continue;  // PPS_NUT
      for (const auto& unit : array.nalUnits)
        if (const auto id = ppsIdOfParameterSet(true, unit)) ids.insert(*id);
    }
  } else if (config.videoType == VideoCodec::kAvc && config.avcConfig) {
    for (const auto& unit : config.avcConfig->pictureParameterSets)
      if (const auto id = ppsIdOfParameterSet(false, unit)) ids.insert(*id);
  }
  return ids;
}

int VideoLengthSize(const Mp4RepairConfig& config) {
  int size = 0;
  if (config.videoType == VideoCodec::kAvc && config.avcConfig) size = config.avcConfig->lengthSize;
  if (config.videoType == VideoCodec::kHevc && config.hevcConfig) size = config.hevcConfig->lengthSizeMinusOne + 1;
  // Any other size, such as 3, counts as unusable.
  return size == 1 || size == 2 || size == 4 ? size : 0;
}

int NalLengthSizeOf(const Mp4RepairConfig& config) {
  const int size = VideoLengthSize(config);
  return size != 0 ? size : 4;
}

}  // namespace media::mp4
