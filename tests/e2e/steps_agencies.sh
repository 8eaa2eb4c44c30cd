# The Submit tab's agencies in the real program, sourced by run_e2e.sh (the helpers of
# e2e_lib.sh): the dispatcher picks a quick type, chooses a dispatch centre in its picker (which
# loads the region's centre directory and sets the county), a fire department and a police
# agency in their sheets, fills the address and details and submits. The fake backend logs every
# agency request with the credentials it came with, and the submission body; the checks read the
# agency keys from that body. In the fire sheet, the first choice moves neither Done nor the
# rows.
#
# The points are those of the 1440x900 window: the form's top blocks before the page is scrolled,
# then its bottom (location, details, buttons) once scrolled to the end, where the positions no
# longer depend on what the agency card above shows.

# submitted_key KEY: the value of KEY in the last submission body, as compact JSON ("" when absent).
submitted_key() {
    since agencies | grep '^submit body: ' | tail -n 1 | sed 's/^submit body: //' |
        python3 -c 'import json,sys; d=json.load(sys.stdin); k=sys.argv[1]; print(json.dumps(d[k], separators=(",", ":")) if k in d else "")' "$1"
}
expect_key() {
    local got
    got=$(submitted_key "$1")
    [[ "$got" == "$2" ]] || fail "the submission's \"$1\" is '$got', not '$2'"
}
# pick_in_sheet TEXT NAME: searches an open agency sheet for TEXT and taps the row NAME, each
# where it is drawn.
pick_in_sheet() {
    click_on text "Search agencies"
    sleep 0.3
    xdotool type --delay 30 "$1"
    sleep 1
    click_on "list item" "$2"
}
# Where the object is drawn now, "X Y" in the window.
drawn_at() { place_of "$1" "$2" || echo "not drawn"; }

agencies_steps() {
    start_accessibility_bus
    sign_in "$dispatcher_login" "$dispatcher_password"
    echo "== the Submit tab: a dispatch centre and two agencies chosen in their sheets reach the submission"
    store_tab submit
    echo "---- agencies" >>"$log"
    start_program
    wait_for 60 "the incident types" logged_since agencies "GET /v2/incident_types.php"
    sleep 3
    import -window root "$artefacts/20-submit.png"
    # The quick button "MVA" (the first of the types) under the type selector.
    click_at 49 655
    sleep 1

    # The dispatch-centre picker: with no county, opening it loads the centre directory.
    click_at 1395 274
    wait_for 20 "the centre directory" bash -c "[[ \$(sed -n '/^---- agencies/,\$p' '$log' | grep -c 'centers_only=1') -ge 3 ]]"
    sleep 2
    import -window root "$artefacts/21-centre-picker.png"
    # The search field, then the first centre it leaves, by the keys: Down from the search goes
    # on to it ("All Dispatch Centers" is searched as every row is), Return chooses it.
    click_at 718 668
    sleep 0.3
    xdotool type --delay 30 "Hamilton Co"
    sleep 1
    xdotool key --delay 120 Down Return
    wait_for 20 "the county's agencies for the centre" logged_since agencies \
        "agency request: agency=ems&county=Hamilton&dispatch_center=Hamilton+County+Communications "
    sleep 2
    import -window root "$artefacts/22-centre-chosen.png"

    # Fire: the first department chosen turns "Include other dispatch centers" on, which reloads
    # the county's agencies without the centre filter.
    # The first choice, the reload it brings and "Clear Selection" appearing move nothing that
    # stays in the sheet: Done and the department beside it are drawn where they were.
    echo "---- fire" >>"$log"
    click_at 1388 491
    sleep 2
    wait_for 20 "the fire sheet's rows" place_of "list item" "Colerain Fire Department"
    local done_before row_before done_after row_after
    done_before=$(drawn_at "push button" Done)
    row_before=$(drawn_at "list item" "Colerain Fire Department")
    click_on "list item" "Harrison Fire Department"
    wait_for 20 "the reload without the centre filter" logged_since fire \
        "agency request: agency=ems&county=Hamilton credentials"
    wait_for 20 "Clear Selection" place_of "push button" "Clear Selection"
    sleep 1
    done_after=$(drawn_at "push button" Done)
    row_after=$(drawn_at "list item" "Colerain Fire Department")
    echo "  the fire sheet: Done at $done_before before the first choice, at $done_after after;" \
        "Colerain Fire Department at $row_before, then $row_after"
    [[ "$done_after" == "$done_before" && "$row_after" == "$row_before" ]] ||
        fail "the first choice in the fire sheet moved Done or the rows"
    import -window root "$artefacts/23-fire-sheet.png"
    xdotool key Escape
    sleep 1.5
    # Police: an agency of the other centre, listed since the reload.
    click_at 1388 558
    sleep 2
    pick_in_sheet "Norwood" "Norwood Police Department"
    sleep 2
    import -window root "$artefacts/24-police-sheet.png"
    xdotool key Escape
    sleep 1.5
    import -window root "$artefacts/25-agencies-chosen.png"

    # The bottom of the form: street, city, details and the submit button.
    xdotool mousemove --window "$(window_id)" 700 500
    for _ in $(seq 40); do xdotool click 5; sleep 0.05; done
    sleep 1
    click_at 715 94
    sleep 0.3
    xdotool type --delay 20 "4410 Harrison Ave"
    click_at 539 146
    sleep 0.3
    xdotool type --delay 20 "Harrison"
    click_at 715 244
    sleep 0.3
    xdotool type --delay 20 "Two vehicles, one on its side"
    sleep 1
    import -window root "$artefacts/26-filled.png"
    echo "---- submit" >>"$log"
    click_at 93 507
    sleep 2
    # No recording chosen: "Send for Approval" in the "Audio Required" question.
    import -window root "$artefacts/27-audio-required.png"
    click_at 819 487
    wait_for 30 "the submission" logged_since submit "^submit body: "
    sleep 2
    import -window root "$artefacts/28-submitted.png"
    click_at 871 480
    sleep 1
    stop_program

    # The directory and the agency lists are public: no request carried a token.
    since agencies | grep -q '^agency request: .*credentials=sent' &&
        fail "an agency request carried credentials: $(since agencies | grep 'credentials=sent' | head -n 1)"
    local directory
    directory=$(since agencies | grep '^agency request: .*centers_only=1' | sort | tr '\n' '|')
    [[ "$directory" == "agency request: agency=ems&centers_only=1 credentials=none|agency request: agency=fire&centers_only=1 credentials=none|agency request: agency=police&centers_only=1 credentials=none|" ]] ||
        fail "the centre directory was asked as '$directory'"

    expect_key county_name '"Hamilton"'
    expect_key dispatch_center '"Hamilton County Communications"'
    expect_key dept_codes '["HFD21","NPD40"]'
    expect_key fire_dept_codes '["HFD21"]'
    expect_key police_dept_codes '["NPD40"]'
    expect_key ems_agency_codes ''
    expect_key responding_departments \
        '[{"code":"HFD21","name":"Harrison Fire Department","role":"primary"},{"code":"NPD40","name":"Norwood Police Department"}]'
    expect_key incident_type_id 31
    expect_key city '"Harrison"'
}
