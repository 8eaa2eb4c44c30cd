#!/usr/bin/env bash
# Fails when a screen, controller or engine of an area reads a process-wide instance instead of
# the world it was handed (AppServices through PageContext, or the pieces passed to its
# constructor). The world is built once, by the application entry (application/app/) from
# AppServices::fromRunningApp(); Qt's own application object is the one instance allowed.
set -euo pipefail
cd "$(dirname "$0")/.."

areas=(account admin incidents scanner submit shell region)
dirs=()
for area in "${areas[@]}"; do
  [[ -d application/$area ]] && dirs+=("application/$area")
done

# Accessors of process-wide instances. The theme's colours (`Theme::current()`) are not the world:
# they are the look of the whole window, switched at once, and read where a colour is painted.
pattern='\b[A-Z][A-Za-z0-9_]*::(I|instance)\(\)'
# Qt's application object, and the builder the entry calls.
allowed='\b(QCoreApplication|QGuiApplication|QApplication)::instance\(\)'
builder='^application/shell/app_services\.cpp:'

found=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "${dirs[@]}" \
  | grep -vE "$builder" \
  | grep -vE "^[^:]+:[0-9]+:\s*//" \
  | grep -vE "$allowed" || true)
# A process-wide instance read one call away: a free function of the layers below (platform,
# backend, the kit) whose body reads one, called from an area, reads it just the same.
readers=$(python3 - application/platform application/backend application/ui <<'PY'
import pathlib, re, sys
singleton = re.compile(r'\b[A-Z][A-Za-z0-9_]*::(I|instance)\(\)')
allowed = re.compile(r'\b(QCoreApplication|QGuiApplication|QApplication)::instance\(\)')
# A definition's first line: a return type, then a name that is not a member's (no "::").
head = re.compile(r'^(?:inline\s+)?[A-Za-z_][\w:<>,\s*&]*?[\s*&]([a-z]\w*)\s*\([^;]*$')
names = set()
for folder in sys.argv[1:]:
    for path in sorted(pathlib.Path(folder).rglob('*')):
        if path.suffix not in ('.cpp', '.h'):
            continue
        name = None
        for line in path.read_text(errors='replace').splitlines():
            m = head.match(line)
            if m and not re.match(r'(return|namespace|using|if|for|while|switch)\b', line):
                name = m.group(1)
                continue
            if line.startswith('}'):
                name = None
            elif name and singleton.search(line) and not allowed.search(line):
                names.add(name)
print('|'.join(sorted(names)))
PY
)
if [[ -n "$readers" ]]; then
  through=$(grep -rnE --include='*.cpp' --include='*.h' "(^|[^A-Za-z0-9_:.>])($readers)\(" "${dirs[@]}" \
    | grep -vE "$builder" \
    | grep -vE "^[^:]+:[0-9]+:\s*//" || true)
  if [[ -n "$through" ]]; then
    found+="${found:+$'\n'}$through"
  fi
fi

if [[ -n "$found" ]]; then
  echo "Singleton reads outside the composition root (take the world the class is handed):" >&2
  echo "$found" >&2
  exit 1
fi
echo "No singleton reads in the areas' screens and cores."
