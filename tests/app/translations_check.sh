#!/usr/bin/env bash
# Every text id in the application's sources has its English text in the
# committed translation file: lupdate reads the sources afresh into a scratch
# file, and each id it finds must be in app/translations/fixaro_en.ts with
# the same non-empty text. A new id without "//%" text, or a .ts that was not
# refreshed, would otherwise show its raw id to the user.
set -euo pipefail
lupdate=$1
root=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$lupdate" -silent -locations none -source-language en -recursive "$root/app/core" "$root/app/ui" "$root/app/main.cpp" \
  -ts "$scratch/fresh.ts" 2> "$scratch/warnings" || { cat "$scratch/warnings"; exit 1; }
if grep -q "has no source" "$scratch/warnings"; then
  cat "$scratch/warnings" >&2
  echo "FAIL: ids without English text in the sources" >&2
  exit 1
fi
pairs() { python3 - "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
for message in ET.parse(sys.argv[1]).getroot().iter('message'):
    print(message.get('id'), '\t', (message.findtext('source') or '').replace('\n', '\\n'))
PY
}
pairs "$scratch/fresh.ts" | sort > "$scratch/fresh"
pairs "$root/app/translations/fixaro_en.ts" | sort > "$scratch/committed"
missing=$(comm -23 "$scratch/fresh" "$scratch/committed")
if [ -n "$missing" ]; then
  echo "FAIL: these ids or texts are not in app/translations/fixaro_en.ts" >&2
  echo "(run: cmake --build build --target update_translations)" >&2
  echo "$missing" >&2
  exit 1
fi
echo "$(wc -l < "$scratch/fresh") ids, each with its English text"
