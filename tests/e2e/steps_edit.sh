# Editing an incident in the real program, sourced by run_e2e.sh (the helpers of e2e_lib.sh):
# the level-2 dispatcher opens the newest incident from the feed, chooses Edit, writes a new
# narrative and saves. The fake backend applies the update it receives, so the feed's reload
# after the save carries the new narrative; its log shows both.

edit_steps() {
    start_accessibility_bus
    sign_in "$dispatcher_login" "$dispatcher_password"
    echo "== editing an incident: the new narrative reaches the backend and the reloaded feed"
    python3 - "$prefs" <<'PY'
import json, sys
path = sys.argv[1]
data = json.load(open(path))
data["QUARN_SELECTED_TAB_KEY"] = "recent"
json.dump(data, open(path, "w"))
PY
    echo "---- edit" >>"$log"
    local narrative="E2E narrative: fire knocked down"
    start_program
    wait_for 60 "the feed request" bash -c "sed -n '/^---- edit/,\$p' '$log' | grep -q 'GET /v2/incidents_last24_filtered.php token=yes'"
    sleep 2
    local id
    id=$(window_id)
    eval "$(xdotool getwindowgeometry --shell "$id")"
    # The newest incident (203) is the top card; its detail page has Edit as its only action, at
    # the end of the app bar.
    xdotool mousemove --window "$id" 300 130 click 1
    wait_for 20 "the detail page's request" bash -c "sed -n '/^---- edit/,\$p' '$log' | grep -q 'GET /v2/incident.php token=yes id=203'"
    sleep 2
    xdotool mousemove --window "$id" $((WIDTH - 28)) 22 click 1
    wait_for 20 "the edit screen's load" bash -c "[[ \$(sed -n '/^---- edit/,\$p' '$log' | grep -c 'GET /v2/incident.php token=yes id=203') -ge 2 ]]"
    sleep 2
    import -window root "$artefacts/13-edit-incident.png"
    # The narrative box, found where it is drawn.
    click_on text "Narrative"
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 15 "$narrative"
    sleep 0.3
    import -window root "$artefacts/14-edit-typed.png"
    # "Save" at the end of the app bar.
    xdotool mousemove --window "$id" $((WIDTH - 45)) 22 click 1
    wait_for 20 "the update request" bash -c "sed -n '/^---- edit/,\$p' '$log' | grep -q '^update body: '"
    local body
    body=$(since edit | grep '^update body: ' | tail -n 1)
    [[ "$body" == *'"id":203'* ]] || fail "the update named another incident: $body"
    [[ "$body" == *"\"text\":\"$narrative\""* ]] || fail "the update did not carry the new narrative: $body"
    wait_for 20 "the feed's reload with the new narrative" bash -c "sed -n '/^---- edit/,\$p' '$log' | sed -n '/^update body: /,\$p' | grep -q 'feed text of 203: $narrative'"
    sleep 1
    import -window root "$artefacts/15-after-save.png"
    # Back from the detail page to the feed, which shows the new narrative on the top card.
    xdotool mousemove --window "$id" 22 22 click 1
    sleep 1.5
    import -window root "$artefacts/16-feed-after-edit.png"
    stop_program
}
