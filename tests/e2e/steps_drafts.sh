# Server drafts in the real program, sourced by run_e2e.sh (the helpers of e2e_lib.sh): the
# dispatcher fills a type, a county, a fire department, the address and details on the Submit
# tab and saves a draft (the fake backend keeps it); the Drafts tab lists it; tapping its card
# opens it in a new submit screen, which fills the form from it and loads the county's agencies;
# saving it again sends the same draft, under its id.
#
# The points are those of the 1440x900 window, as in steps_agencies.sh: the top blocks before the
# page is scrolled, the bottom of the form once scrolled to its end; inside the fire sheet, its
# search and its row are found where they are drawn.

# draft_saves: the bodies of the draft saves since the suite's marker, one per line.
draft_saves() { since drafts | grep '^draft save body: ' | sed 's/^draft save body: //'; }
scroll_to_end() {
    xdotool mousemove --window "$(window_id)" 700 500
    for _ in $(seq 40); do xdotool click 5; sleep 0.05; done
    sleep 1
}

drafts_steps() {
    start_accessibility_bus
    sign_in "$dispatcher_login" "$dispatcher_password"
    echo "== server drafts: saved from the Submit tab, listed in the Drafts tab, opened into the same form"
    store_tab submit
    echo "---- drafts" >>"$log"
    start_program
    wait_for 60 "the incident types" logged_since drafts "GET /v2/incident_types.php"
    sleep 3
    # The quick button "MVA", then the county typed in its field (chosen after the pause).
    click_at 49 655
    sleep 1
    click_at 725 136
    sleep 0.3
    xdotool type --delay 30 "Hamilton"
    wait_for 20 "the county's agencies" logged_since drafts "agency request: agency=ems&county=Hamilton credentials"
    sleep 2
    # The fire sheet: a department found by its search, each clicked where it is drawn. The first
    # one chosen fills the dispatch centre from the department and reloads the lists.
    echo "---- fire" >>"$log"
    click_at 1388 491
    sleep 2
    click_on text "Search agencies"
    sleep 0.3
    xdotool type --delay 30 "Colerain"
    sleep 1
    click_on "list item" "Colerain Fire Department"
    wait_for 20 "the reload after the first department" logged_since fire "agency request: agency=ems&county=Hamilton credentials"
    sleep 2
    xdotool key Escape
    sleep 1.5
    import -window root "$artefacts/40-draft-top.png"
    scroll_to_end
    click_at 715 94
    sleep 0.3
    xdotool type --delay 20 "118 Colerain Ave"
    click_at 539 146
    sleep 0.3
    xdotool type --delay 20 "Colerain"
    click_at 715 244
    sleep 0.3
    xdotool type --delay 20 "Car into a pole, wires down"
    sleep 1
    import -window root "$artefacts/41-draft-filled.png"
    # "Save Draft", beside the submit button.
    echo "---- save" >>"$log"
    click_at 244 507
    wait_for 20 "the draft save" logged_since save "^draft save body: "
    sleep 1.5
    import -window root "$artefacts/42-draft-saved.png"

    # The Drafts tab (the fourth place of the bar) lists the kept draft.
    click_bar 3
    wait_for 20 "the drafts list with the saved draft" logged_since save "^drafts listed: 301$"
    sleep 2
    import -window root "$artefacts/43-drafts-list.png"
    # Its card, the first of the list: opening it loads draft 301 and its county's agencies.
    echo "---- open" >>"$log"
    click_at 622 98
    wait_for 20 "the draft's load" logged_since open "GET /v2/incident_draft_get.php token=yes id=301"
    wait_for 20 "the draft county's agencies" logged_since open \
        "agency request: agency=ems&county=Hamilton&dispatch_center=Hamilton+County+Communications credentials"
    sleep 2
    import -window root "$artefacts/44-draft-opened.png"
    scroll_to_end
    import -window root "$artefacts/45-draft-opened-end.png"
    # The opened draft adds "Delete Draft", which leaves "Save Draft" where it was, a little lower
    # for the banner of the loaded draft.
    echo "---- save again" >>"$log"
    click_at 244 549
    wait_for 20 "the second draft save" logged_since "save again" "^draft save body: "
    sleep 1.5
    import -window root "$artefacts/46-draft-saved-again.png"
    stop_program

    local first second
    first=$(draft_saves | sed -n 1p)
    second=$(draft_saves | sed -n 2p)
    python3 - "$first" "$second" <<'PY' || fail "the saved draft and the opened one differ"
import json, sys
first, second = json.loads(sys.argv[1]), json.loads(sys.argv[2])
def check(cond, what):
    if not cond:
        print("FAIL:", what, file=sys.stderr)
        sys.exit(1)
check("id" not in first, "the new draft was sent with an id: %s" % first)
want = {"street": "118 Colerain Ave", "city": "Colerain", "state": "NY",
        "text": "Car into a pole, wires down", "incident_type_id": 31,
        "county_name": "Hamilton", "dispatch_center": "Hamilton County Communications",
        "dept_codes": ["CFD12"], "fire_dept_codes": ["CFD12"],
        "responding_departments": [{"code": "CFD12", "name": "Colerain Fire Department",
                                    "role": "primary"}]}
for key, value in want.items():
    check(first.get(key) == value, "the first save's %s is %r" % (key, first.get(key)))
check(second.get("id") == 301, "the second save names draft %r" % second.get("id"))
rest = {k: v for k, v in second.items() if k != "id"}
check(rest == first, "the opened draft saved %s, not %s" % (json.dumps(rest), json.dumps(first)))
PY
}
