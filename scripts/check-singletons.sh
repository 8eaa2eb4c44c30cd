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

# Accessors of process-wide instances, and the static plug-in holders.
pattern='\b[A-Z][A-Za-z0-9_]*::(I|instance)\(\)|\b(IncidentPlatform|SubmitPlatform)::'
# Qt's application object, and the builder the entry calls.
allowed='\b(QCoreApplication|QGuiApplication|QApplication)::instance\(\)'
builder='^application/shell/app_services\.cpp:'

found=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "${dirs[@]}" \
  | grep -vE "$builder" \
  | grep -vE "^[^:]+:[0-9]+:\s*//" \
  | grep -vE "$allowed" || true)
if [[ -n "$found" ]]; then
  echo "Singleton reads outside the composition root (take the world the class is handed):" >&2
  echo "$found" >&2
  exit 1
fi
echo "No singleton reads in the areas' screens and cores."
