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
# A default argument of the layers below that reads a process-wide instance is read by every
# call from an area that leaves it out, under a name no search can follow (`key.read()`): the
# layers below take none, so that the caller names the store it means.
defaults=$(grep -rnE --include='*.cpp' --include='*.h' \
  "=\s*[A-Z][A-Za-z0-9_]*::(I|instance)\(\)\s*[,)]" \
  application/platform application/backend application/ui \
  | grep -vE "^[^:]+:[0-9]+:\s*//" \
  | grep -vE "$allowed" || true)
if [[ -n "$defaults" ]]; then
  found+="${found:+$'\n'}$defaults"
fi
# A process-wide instance read one call away or more: a function of the layers below (platform,
# backend, the kit) whose body reads one, or calls such a function, called from an area as a free
# function or by its qualified name (`AppConfig::ofRunningApp()`, `X::staticReader()`), reads it
# just the same. So does one whose body keeps state in a static of its own (`static X x;`, not
# const): a function that hands one out is an `instance()` under another name. A helper in a
# file's anonymous namespace is followed within that file only. The backend's own clients address
# their requests to the deployment in use through the process-wide store, which is theirs to read:
# the backend client (`Api::`), its analytics queue (`NelvoAnalytics::`), the records it fills
# with the deployment's defaults as it reads them (`PromoSlot::`, `SystemSettingsSnapshot::`), and
# the session's storage, which keeps a session under the deployment's name in the store it is
# handed (`NelvoSessionStorage::`). Let through as well, each kept by its layer for the whole
# process: the held secrets (`HeldSecrets`), the one register every shown and logged text is
# cleaned against, in every layer; the credential key (`CredentialProtector`), the one the
# desktop keyring holds for the user, with which the backend's storage seals and opens what it
# keeps (a test points it at a key file of its own, as `TestEnv` does); the clock every layer
# reads "now" from (`Clock`, which a test sets with `ScopedClock`); the window's look (`Theme`),
# switched for the whole window at once; and the machinery that holds no value a screen decides
# by: the thread pools (`OffThread::`) and the accessibility factory, installed once
# (`KitAccessibility::`).
readers=$(python3 - application/platform application/backend application/ui <<'PY'
import pathlib, re, sys
singleton = re.compile(r'\b[A-Z][A-Za-z0-9_]*::(I|instance)\(\)')
allowed = re.compile(r'\b(QCoreApplication|QGuiApplication|QApplication)::instance\(\)')
owners = re.compile(r'^(Api|NelvoAnalytics|PromoSlot|SystemSettingsSnapshot|NelvoSessionStorage|'
                    r'HeldSecrets|CredentialProtector|Clock|Theme|OffThread|KitAccessibility)::')
# A static of the function's own that it changes or hands out: not const, not constexpr.
state = re.compile(r'^\s+static\s+(?!const\b|constexpr\b)(?:[^()=;{<]|<[^;{}]*?>)*?[\s*&]\w+\s*([;={]|$)')
# A definition's first line: a return type, then a name, free or qualified (`Class::name`).
head = re.compile(r'^(?:inline\s+|static\s+)?[A-Za-z_](?:[\w:<>,\s*&]|<[^;{}]*?>)*?[\s*&]((?:[A-Z]\w*::)*[a-zA-Z]\w*)\s*\([^;]*$')
# name -> (file, line) of its body. A name of a named namespace is taken with it
# (`KitAccessibility::install`); one of a file's anonymous namespace is kept as (file, name).
bodies = {}
for folder in sys.argv[1:]:
    for path in sorted(pathlib.Path(folder).rglob('*')):
        if path.suffix not in ('.cpp', '.h'):
            continue
        name = None
        space = None
        for line in path.read_text(errors='replace').splitlines():
            opened = re.match(r'^namespace\s*(\w*)\s*\{', line)
            if opened:
                space = opened.group(1)
                continue
            if space is not None and name is None and re.match(r'^\}\s*//\s*namespace\b', line):
                space = None
                continue
            m = head.match(line)
            if m and not re.match(r'\s*(return|namespace|using|if|for|while|switch|else)\b', line):
                name = m.group(1)
                if space == '':
                    name = (str(path), name)
                elif space and '::' not in name:
                    name = space + '::' + name
                bodies.setdefault(name, [])
                continue
            if line.startswith('}'):
                name = None
            elif name:
                bodies[name].append((str(path), line))
def calls(reader):
    # Called by its name anywhere (an anonymous helper only in its file), and by its last part
    # in its own file, where its namespace or class needs no naming.
    bare = re.compile(r'(?<![\w.>:])' + re.escape(reader[1] if isinstance(reader, tuple)
                                                    else reader.split('::')[-1]) + r'\(')
    named = re.compile(r'(?<![\w.>:])' + re.escape(reader) + r'\(') if isinstance(reader, str) else None
    files = {p for p, _ in bodies[reader]}
    return lambda path, l: bool((named and named.search(l)) or (path in files and bare.search(l)))
readers = set()
grown = True
while grown:
    grown = False
    found = [calls(r) for r in readers]
    for name, body in bodies.items():
        if name in readers or owners.match(name[1] if isinstance(name, tuple) else name):
            continue
        for path, l in body:
            if ((singleton.search(l) and not allowed.search(l)) or state.match(l) or
                    any(c(path, l) for c in found)):
                readers.add(name)
                grown = True
                break
print('|'.join(sorted(r.replace('.', '\\.') for r in readers if isinstance(r, str))))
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
