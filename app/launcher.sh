#!/bin/sh
# Starts the installed program from its own folder, wherever the prefix is.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/purgomat/purgomat" "$@"
