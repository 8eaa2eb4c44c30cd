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
# A process-wide instance read one call away or more: a function of the layers below (platform,
# backend, the kit) whose body reads one, or calls such a function, called from an area as a free
# function or by its qualified name (`AppConfig::ofRunningApp()`, `X::staticReader()`), reads it
# just the same. The backend's own clients address their requests to the deployment in use through
# the process-wide store, which is theirs to read: the backend client (`Api::`), its analytics
# queue (`NelvoAnalytics::`), and the records it fills with the deployment's defaults as it reads
# them (`PromoSlot::`, `SystemSettingsSnapshot::`). The held secrets (`HeldSecrets`) are the one
# process-wide register every shown and logged text is cleaned against, in every layer.
readers=$(python3 - application/platform application/backend application/ui <<'PY'
import pathlib, re, sys
singleton = re.compile(r'\b[A-Z][A-Za-z0-9_]*::(I|instance)\(\)')
allowed = re.compile(r'\b(QCoreApplication|QGuiApplication|QApplication)::instance\(\)')
owners = re.compile(r'^(Api|NelvoAnalytics|PromoSlot|SystemSettingsSnapshot)::')
# A definition's first line: a return type, then a name, free or qualified (`Class::name`).
head = re.compile(r'^(?:inline\s+|static\s+)?[A-Za-z_][\w:<>,\s*&]*?[\s*&]((?:[A-Z]\w*::)*[a-zA-Z]\w*)\s*\([^;]*$')
bodies = {}
for folder in sys.argv[1:]:
    for path in sorted(pathlib.Path(folder).rglob('*')):
        if path.suffix not in ('.cpp', '.h'):
            continue
        name = None
        for line in path.read_text(errors='replace').splitlines():
            m = head.match(line)
            if m and not re.match(r'\s*(return|namespace|using|if|for|while|switch|else)\b', line):
                name = m.group(1)
                bodies.setdefault(name, [])
                continue
            if line.startswith('}'):
                name = None
            elif name:
                bodies[name].append(line)
readers = set()
grown = True
while grown:
    grown = False
    for name, body in bodies.items():
        if name in readers or owners.match(name):
            continue
        calls = [re.compile(r'(?<![\w.>:])' + re.escape(r) + r'\(') for r in readers]
        if any((singleton.search(l) and not allowed.search(l)) or any(c.search(l) for c in calls)
               for l in body):
            readers.add(name)
            grown = True
print('|'.join(sorted(r.replace('.', '\\.') for r in readers)))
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
