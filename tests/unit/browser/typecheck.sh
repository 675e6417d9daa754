#!/usr/bin/env bash
# Type-checks the typed example against the module as `npm install PATH` would place it: a package in
# node_modules whose package.json points to the types, and of the project's own version.
set -euo pipefail
version=$1
source=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/tests/unit/browser/typed/example.mts" "$source/tests/unit/browser/typed/tsconfig.json" "$work/"
mkdir "$work/node_modules"
ln -s "$source/browser" "$work/node_modules/quillorchard"
package_version=$(node -p 'require(process.argv[1]).version' "$source/browser/package.json")
if [[ $package_version != "$version" ]]; then
  echo "browser/package.json has version $package_version, the project $version" >&2
  exit 1
fi
tsc -p "$work/tsconfig.json"
echo "The typed example checks against browser/quillorchard.d.ts"
