#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what the project's .clang-format makes of it.
# Fix with: git ls-files '*.cpp' '*.h' '*.cpp.in' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.cpp.in' | xargs -0 clang-format --dry-run -Werror
