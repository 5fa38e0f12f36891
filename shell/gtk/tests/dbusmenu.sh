#!/bin/bash
# dbusmenu.sh list MENU_PATH         prints the menu layout of whoever exports MENU_PATH
# dbusmenu.sh click MENU_PATH LABEL  clicks the item with that label
set -u
action=$1 menu=$2 label=${3:-}
for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path / \
                --method org.freedesktop.DBus.ListNames | grep -o "':1\.[0-9]*'" | tr -d "'"); do
  # A peer that does not export the menu answers at once; the limit is for one that hangs, and a
  # loaded machine can take a while to answer.
  layout=$(timeout 10 gdbus call --session --dest "$name" --object-path "$menu" \
             --method com.canonical.dbusmenu.GetLayout -- 0 -1 '["label","toggle-state","enabled"]' 2>/dev/null) || continue
  if [ "$action" = list ]; then echo "$layout"; exit 0; fi
  id=$(echo "$layout" | grep -o "([0-9]*, {'label': <'$label'>" | grep -o '^([0-9]*' | tr -d '(')
  [ -n "$id" ] || continue
  gdbus call --session --dest "$name" --object-path "$menu" --method com.canonical.dbusmenu.Event -- \
    "$id" clicked '<"">' 0 >/dev/null && exit 0
done
echo "menu $menu${label:+ item $label} not found" >&2
exit 1
