# The house rules on the real program, sourced by run_e2e.sh (the helpers of e2e_lib.sh), as a
# dispatcher, an administrator and a keyboard-only user meet them: real X keys and pointer
# (xdotool), what is drawn and focused read through the accessibility tree (a11y_probe.py), and a
# fake backend that holds its answers until the suite lets them go, or fails them.
#   - Typed work is never dropped without a question: words typed into a screen, then a way out
#     (Alt+Left, the back arrow clicked, Escape in the field, Reset): a question names the work,
#     Escape answers it as Stay, and the words are still in their field.
#   - One press sends once: Return pressed again, or a second click, while the backend holds the
#     answer; the backend records one request, and the focus stays on the pressed button during
#     the wait and after the answer.
#   - Nothing moves under the pointer: a refused save's message appears, and the button under the
#     pointer is drawn where it was; the same click again lands on it. A save's answer leaves
#     the pressed button where it was.
#   - A press lands only where it was aimed: Return pressed twice on Submit For Approval leaves
#     the audio question it opened unanswered, Alt+Left again over "Leave with work not saved?"
#     leaves the focus on Stay, a second click half a second after Edit's Save Changes opens
#     nothing on the detail it went back to, and Return on a question's focused answer, once read,
#     presses it ("Save User Changes?" answered Cancel saves nothing).
#   - Keys typed ahead, as X sends them: Alt+Left twice and the back key over the question the
#     first opened, then Return, answer Stay; Return, Tab, Return as a page opens never presses
#     its back arrow; Return held on a question past its pause answers it.
#   - The keyboard follows the screen: Tab presses counted from where the focus opens to "Submit
#     For Approval" on a fresh Submit form and on a loaded draft, each stop read after the one
#     before it (a11y_probe.py tab-road).
#   - A sheet opens where the keys go: words with a space typed by the X keyboard as the Submit
#     form's type sheet appears are in its search, choose nothing and close nothing; Down goes
#     on into the list.
# A broken rule is noted and the suite goes on to the next screen; the figures (screens covered,
# faults found, presses for the Submit road) are printed at the end, and the suite fails when any
# rule was broken.
#
# Signing in through the tree and typing are the accessibility suite's (the bus and the probe are
# e2e_lib.sh's).
source "$(dirname "${BASH_SOURCE[0]}")/steps_accessibility.sh"

covered=()
faults=()
roads=()

# fault TEXT: a broken rule, noted with a screenshot and the tree as read.
fault() {
    faults+=("$1")
    echo "FAULT: $1"
    import -window root "$artefacts/fault-${#faults[@]}.png" 2>/dev/null || true
    probe dump >"$artefacts/fault-${#faults[@]}.txt" 2>&1 || true
}
cover() {
    covered+=("$1")
    echo "== $1 (at ${SECONDS}s)"
}
keys() {
    xdotool windowfocus "$(window_id)"
    xdotool key --delay 120 "$@"
}
# Where and when (ms) the real pointer last clicked. A click within the double-click time of the
# last one, where that one was, is the second half of a double click, which a button that sends
# takes as one press with the first (however fast its answer came). A click meant as a press of
# its own waits that time out, as a user's second try does; 600 ms is past Qt's 400.
last_click_at=""
last_click_ms=0
# own_click X Y: the real pointer clicks at X,Y, never as the second half of the last click.
# own_click here: it clicks where it is, the place of the last click.
own_click() {
    local x y move=(mousemove "$1" "${2:-}")
    if [[ $1 == here ]]; then
        read -r x y <<<"$last_click_at"
        set -- "$x" "$y"
        move=()
    fi
    if [[ -n "$last_click_at" ]]; then
        local lx ly since
        read -r lx ly <<<"$last_click_at"
        since=$(($(now_ms) - last_click_ms))
        if (((${1} > lx ? ${1} - lx : lx - ${1}) + (${2} > ly ? ${2} - ly : ly - ${2}) < 10 &&
            since < 600)); then
            sleep "0.$(printf '%03d' $((600 - since)))"
        fi
    fi
    xdotool "${move[@]}" click 1
    last_click_at="$1 $2"
    last_click_ms=$(now_ms)
}
# click_named ROLE NAME: the real pointer clicks the middle of the (last) object of that name.
click_named() {
    local x y w h
    read -r x y w h < <(probe extents "$1" "$2") || fail "no $1 '$2' to click"
    own_click "$((x + w / 2))" "$((y + h / 2))"
}
# type_into NAME TEXT: the text field of that name takes the focus, the keyboard types the text
# at its end.
type_into() {
    probe_or_fail "the field $1" focus-last text "$1"
    keys End
    type_keys "$2"
}
# road SCREEN: the Tab presses from where the focus is to "Submit For Approval", noted.
road() {
    local out presses started=$SECONDS
    xdotool windowfocus "$(window_id)"
    out=$(probe tab-road "push button" "Submit For Approval" 90 2>&1) || fault "$1: ${out##*$'\n'}"
    echo "  (the road read in $((SECONDS - started)) s)"
    echo "$out"
    presses=$(grep -oE '^presses: [0-9]+' <<<"$out" | grep -oE '[0-9]+' || echo "not reached")
    roads+=("$1: $presses Tab presses from $(head -n 1 <<<"$out" | sed 's/^starts on //')")
}

# asks_before_leaving SCREEN WAY FIELD TYPED: WAY (a key such as "alt+Left", "back", "Reset") taken
# with TYPED in the field FIELD: a question names the work, Escape answers it as Stay, and the
# field still holds the words.
asks_before_leaving() {
    local screen=$1 way=$2 field=$3 typed=$4 said now
    case $way in
    back) click_named "push button" Back ;;
    Reset) click_named "push button" Reset ;;
    # Another record's card, New User, Refresh: what puts something else in the form's place.
    click:*) click_named "push button" "${way#click:}" ;;
    # Escape pressed in the field itself, where the words were typed.
    Escape)
        probe_or_fail "the field $field" focus-last text "$field"
        keys Escape
        ;;
    *) keys "$way" ;;
    esac
    if ! said=$(probe dialog 10 2>/dev/null); then
        fault "$screen: $way left typed work without a question"
        # REOPEN (a global, a command line) brings the screen and its words back.
        eval "${reopen:-true}"
        return 0
    fi
    echo "  $way asks: $said"
    # It says what would be lost (every screen's words for it say "not saved" or "not been
    # sent"), not only that something would.
    [[ "$said" == *"not saved"* || "$said" == *"not been sent"* ]] ||
        fault "$screen: the question on $way does not name the work: $said"
    keys Escape
    probe no-dialog 10 || fault "$screen: Escape did not answer the question on $way"
    now=$(probe text-of text "$field" 2>&1) || true
    [[ "$now" == *"$typed"* ]] || fault "$screen: after Stay on $way the field $field reads '$now'"
}

# held_presses SCREEN ROUTE PATTERN BUTTON PRESS...: with ROUTE held, the commands PRESS... (each
# a quoted command line) press BUTTON once and then again while the answer is held; the backend
# records PATTERN once, and the focus is on BUTTON during the wait (drawn busy it may be named
# otherwise: BUTTON names both, split by "|") and once the answer is in.
# AFTER (a global, a command line) is run once the answer is let go, before the last checks;
# FOCUS_AFTER (a global) names the button the focus is on once the answer is in.
held_presses() {
    local screen=$1 route=$2 pattern=$3 button=$4 mark="held $1" sent
    shift 4
    bad_day hold "$route"
    echo "---- $mark" >>"$log"
    eval "$1"
    wait_for 20 "$screen: the request" logged_since "$mark" "$pattern"
    local during
    during=$(probe wait-focus "push button" "$button" 5) ||
        fault "$screen: the focus left '$button' during the wait"
    shift
    local press
    for press in "$@"; do eval "$press"; done
    probe wait-focus "push button" "$button" 5 || fault "$screen: the focus left '$button' after pressing again"
    bad_day normal "$route"
    answer_held
    eval "${after:-true}"
    if [[ -n "${focus_after:-}" ]]; then
        local answered
        answered=$(probe wait-focus "push button" "$focus_after" 10) ||
            fault "$screen: the focus left '$focus_after' when the answer came"
        # The answer's message takes no room from the button the pointer and the focus are on.
        [[ -z "$answered" || "${answered##* at }" == "${during##* at }" ]] ||
            fault "$screen: the answer moved '$focus_after' from ${during##* at } to ${answered##* at }"
    fi
    sent=$(count_since "$mark" "$pattern")
    echo "  $screen: $sent request(s), pressed and then pressed again $# more ways while held"
    ((sent == 1)) || fault "$screen: pressing again while held sent $sent requests"
}

# stays_put SCREEN ROUTE BUTTON MESSAGE PATTERN: with ROUTE refused, the real pointer clicks
# BUTTON; once MESSAGE is read on the screen, BUTTON is drawn where it was, and the same click
# again (where the pointer still is) sends PATTERN once more. CONFIRM (a global, a command line)
# answers a question each click asks first.
stays_put() {
    local screen=$1 route=$2 button=$3 message=$4 pattern=$5 before after mark="still $1"
    bad_day refuse "$route"
    if [[ -n "${reach:-}" ]]; then
        # REACH (a global, a command line) brings the focus to the button: its place is read
        # from the focused object, where a closed layer's button of the same name cannot be
        # taken for it.
        eval "$reach"
        before=$(probe wait-focus "push button" "$button" 10 | sed 's/.* at //; s/[,x]/ /g') ||
            fail "$screen: '$button' not reached"
    else
        before=$(probe extents "push button" "$button") || fail "$screen: no '$button'"
    fi
    echo "---- $mark" >>"$log"
    local x y w h
    read -r x y w h <<<"$before"
    own_click "$((x + w / 2))" "$((y + h / 2))"
    local first_click_ms=$last_click_ms
    eval "${confirm:-true}" || fail "$screen: no question before the first save"
    wait_for 20 "$screen: the refused request" logged_since "$mark" "$pattern"
    probe_or_fail "$screen: the refusal '$message' shown" wait-text any "$message" 20
    if [[ -n "${reach:-}" ]]; then
        after=$(probe wait-focus "push button" "$button" 10 | sed 's/.* at //; s/[,x]/ /g') ||
            after="(the focus left '$button')"
    else
        after=$(probe extents "push button" "$button")
    fi
    echo "  $screen: '$button' at $before before the refusal, at $after after"
    [[ "$after" == "$before" ]] || fault "$screen: the refusal moved '$button' from $before to $after"
    echo "---- again $mark" >>"$log"
    # A refusal that comes back at once is read well within the double-click time: the second
    # click waits it out (own_click), or it would be the second half of the first.
    local since_first=$(($(now_ms) - first_click_ms))
    echo "  $screen: the second click $since_first ms after the first"
    own_click here
    if eval "${confirm:-true}"; then
        local deadline=$((SECONDS + 20))
        until logged_since "again $mark" "$pattern" || ((SECONDS >= deadline)); do sleep 0.2; done
    fi
    logged_since "again $mark" "$pattern" ||
        fault "$screen: the second click at the same place did not press '$button'"
    bad_day normal "$route"
}

# told_by MESSAGE: how many messages (notifications and alerts) shown now carry MESSAGE.
told_by() {
    probe dump 2>/dev/null | grep -cE "^ *\[(notification|alert)\] .*$1" || true
}

# told_once_then_cleared SCREEN BUTTON FAILURE SUCCESS: after refusals, FAILURE is told by one
# message; the route answering again, BUTTON clicked says SUCCESS, and no message tells FAILURE.
told_once_then_cleared() {
    local screen=$1 button=$2 failure=$3 success=$4 told
    told=$(told_by "$failure")
    echo "  $screen: '$failure' told by $told message(s) after the refusals"
    ((told == 1)) || fault "$screen: '$failure' told by $told messages, not once"
    click_named "push button" "$button"
    eval "${confirm:-true}"
    probe_or_fail "$screen: '$success'" wait-text any "$success" 20
    told=$(told_by "$failure")
    echo "  $screen: '$failure' told by $told message(s) after '$success'"
    ((told == 0)) || fault "$screen: '$failure' still told after '$success'"
}

# back_to_tabs: the back arrow clicked until the bar shows; a question on the way (words left
# from a refused save) is answered Leave.
back_to_tabs() {
    local step
    for step in 1 2 3 4 5; do
        probe wait "page tab" More 0 >/dev/null 2>&1 && return 0
        if probe dialog 0 >/dev/null 2>&1; then
            probe press-last "push button" Leave 1 >/dev/null 2>&1 ||
                probe press-last "push button" Discard 1 >/dev/null 2>&1 || keys Escape
            probe no-dialog 10 >/dev/null 2>&1 || true
            continue
        fi
        click_named "push button" Back
    done
    probe_or_fail "the bar" wait "page tab" More 10
}

# back_keys_over_question: Alt+Left twice and the keyboard's back key over the "Leave with work
# not saved?" that the first one opens, then Return once the question has been read: the back
# keys moved nothing, so the Return answers Stay and the words are still in the form.
back_keys_over_question() {
    local field=$1 typed=$2
    probe_or_fail "the field $field" focus-last text "$field"
    keys alt+Left alt+Left XF86Back
    probe_or_fail "the question on Alt+Left" wait-text dialog "Leave with work not saved" 10
    # Past the pause, a Return acts on what has the focus.
    sleep 1.2
    keys Return
    probe no-dialog 10 || fault "the loaded draft: Return did not answer the question"
    local now
    now=$(probe text-of text "$field" 2>&1) || true
    [[ "$now" == *"$typed"* ]] ||
        fault "the loaded draft: Alt+Left, Alt+Left, Back, Return left the form ('$field' reads '$now')"
}

# focus_settled ROLE NAME: the object takes the focus and keeps it; a page still settling may
# hand it to its own first stop after the first try. The window has the keyboard first: the
# focus of a window that has not got it is nobody's.
focus_settled() {
    local try
    xdotool windowfocus "$(window_id)"
    for try in 1 2 3 4 5 6 7 8 9 10; do
        if probe focus "$1" "$2" >/dev/null 2>&1 && probe wait-focus "$1" "$2" 2 >/dev/null &&
            sleep 0.5 && probe wait-focus "$1" "$2" 0 >/dev/null; then
            return 0
        fi
        sleep 0.5
    done
    fail "the $1 '$2' does not keep the focus"
}

# A screen reader listening on the accessibility bus from now until screen_reader_leaves:
# a11y_probe.py follow-focus in the background, the objects it hears take the focus written to
# focus_log. While anything listens, Qt's bridge hands every key to the bus before the program has
# it, and the program gets it back from the bridge rather than from the X server.
listener_pid=""
focus_log=""
screen_reader_listens() {
    focus_log="$work/focus-heard.txt"
    : >"$focus_log"
    /usr/bin/python3 "$a11y_dir/a11y_probe.py" "$app_pid" follow-focus "$focus_log" &
    listener_pid=$!
    wait_for 20 "the screen reader listening" grep -qx listening "$focus_log"
}
screen_reader_leaves() {
    [[ -n "$listener_pid" ]] || return 0
    kill "$listener_pid" 2>/dev/null || true
    wait "$listener_pid" 2>/dev/null || true
    listener_pid=""
}
# heard_since MARK: the objects heard taking the focus since "---- MARK" was written to focus_log.
heard_since() { sed -n "/^---- $1\$/,\$p" "$focus_log" | tail -n +2; }

# other_keys_over_question SCREEN FIELD TYPED: over "Leave with work not saved?", opened by
# Alt+Left with TYPED in FIELD and its focus on Stay, Alt+Left, Alt+Left, Alt+Right, Control+Right
# and the keyboard's back key, 400 ms apart as X sends them: the focus events heard (a screen
# reader listening) name no other answer than Stay. Right and Left alone then move to Leave and
# back to Stay, and Return answers Stay: the words are still in the form.
other_keys_over_question() {
    local screen=$1 field=$2 typed=$3 mark="other keys $1" heard now
    probe_or_fail "the field $field" focus-last text "$field"
    keys alt+Left
    probe_or_fail "the question on Alt+Left" wait-text dialog "Leave with work not saved" 10
    probe_or_fail "Stay focused" wait-focus "push button" Stay 10
    echo "---- $mark" >>"$focus_log"
    xdotool key --delay 400 alt+Left alt+Left alt+Right ctrl+Right XF86Back
    sleep 1
    heard=$(heard_since "$mark")
    echo "  $screen: Alt+Left twice, Alt+Right, Control+Right, Back over the question; the focus" \
        "heard on: $(tr '\n' ' ' <<<"${heard:-nothing}")"
    ! grep -q "'Leave'" <<<"$heard" ||
        fault "$screen: an arrow held with Alt or Control, or the back key, moved the focus to Leave"
    probe wait-focus "push button" Stay 0 >/dev/null ||
        fault "$screen: the keys over the question left the focus on $(probe focused 2>&1)"
    keys Right
    probe wait-focus "push button" Leave 5 >/dev/null ||
        fault "$screen: Right did not move from Stay to Leave"
    keys Left
    probe wait-focus "push button" Stay 5 >/dev/null ||
        fault "$screen: Left did not move from Leave to Stay"
    # The listener hears the moves the answers' own keys make: hearing none before was news.
    heard=$(heard_since "$mark")
    grep -q "'Leave'" <<<"$heard" && grep -q "'Stay'" <<<"$heard" ||
        fault "$screen: Right and Left were not heard moving the focus ($(tr '\n' ' ' <<<"$heard"))"
    keys Return
    probe no-dialog 10 || fault "$screen: Return did not answer the question"
    now=$(probe text-of text "$field" 2>&1) || true
    [[ "$now" == *"$typed"* ]] ||
        fault "$screen: the keys over the question left the form ('$field' reads '$now')"
}

# second_return_over SCREEN BUTTON QUESTION SAFE: Return twice on BUTTON, which opens QUESTION,
# 50, 120 and 300 ms apart (X keys, the keys on BUTTON: focused by REACH, a global command line,
# when they are not): once both have been taken, the question still stands with the focus on its
# safe answer SAFE; Escape then answers it.
second_return_over() {
    local screen=$1 button=$2 question=$3 safe=$4 gap
    for gap in 50 120 300; do
        probe wait-focus "push button" "$button" 3 >/dev/null 2>&1 || eval "${reach:-false}" ||
            fail "$screen: '$button' not reached"
        xdotool windowfocus "$(window_id)"
        xdotool key --delay "$gap" Return Return
        if ! probe wait-text dialog "$question" 10 >/dev/null 2>&1; then
            fault "$screen: Return twice ${gap} ms apart: no '$question' standing ($(probe focused 2>&1))"
        else
            # Both keys taken, the second one within the pause, however late a listening screen
            # reader handed them on: the question is read again a moment later.
            sleep 1
            if probe wait-text dialog "$question" 0 >/dev/null 2>&1 &&
                probe wait-focus "push button" "$safe" 2 >/dev/null; then
                echo "  $screen: Return twice ${gap} ms apart: '$question' stands, the focus on $safe"
            else
                fault "$screen: Return twice ${gap} ms apart: the second Return answered '$question' ($(probe focused 2>&1))"
            fi
        fi
        probe dialog 0 >/dev/null 2>&1 && keys Escape
        probe dialog 0 >/dev/null 2>&1 && keys Escape
        probe no-dialog 10 >/dev/null 2>&1 || fail "$screen: a layer left open"
    done
}

# typed_ahead_on_rows GAPS ROW...: the press rule against keys typed faster than the program
# draws, as X sends them: Return, Tab, Return on each ROW of the More page, GAPS (ms, a list) apart.
# The Tab moves on from the page's first stop (the Dashboard's back arrow while it loads, the map,
# the room's card) to the next one when there is one to go to (the Dashboard's Refresh, once
# loaded, which the second Return presses), and where there is none yet (Refresh unavailable while
# the Dashboard loads, the map's rows still coming, a single room) it moves nothing or goes round
# to the back arrow, where the Return, on a stop nobody aimed at, goes nowhere. The second Return
# never leaves the page it was typed for.
typed_ahead_on_rows() {
    local gaps=$1 row gap focused requests now mark
    shift
    for row in "$@"; do
        for gap in $gaps; do
            probe_or_fail "the More tab" press "page tab" More
            focus_settled "push button" "$row"
            # A mark of its own: a row may be typed at again later in the run.
            mark="typed ahead $row $gap at $(now_ms)"
            echo "---- $mark" >>"$log"
            xdotool key --delay "$gap" Return Tab Return
            # Read once the keys have all been taken: the focus where they left it, twice the same.
            focused=""
            for _ in 1 2 3 4 5 6 7 8 9 10; do
                sleep 0.5
                now=$(probe focused 2>&1) || true
                [[ -n "$now" && "$now" == "$focused" ]] && break
                focused=$now
            done
            requests=$(count_since "$mark" "admin_dashboard_stats")
            echo "  $row: Return, Tab, Return ${gap} ms apart: the focus on ${focused%% at *}"
            case $focused in
            *"'$row'"*) fault "$row typed ahead ${gap} ms apart: the second Return left the page" ;;
            *"'Refresh dashboard'"*)
                ((requests == 2)) ||
                    fault "$row typed ahead ${gap} ms apart: Return on Refresh loaded $requests times" ;;
            esac
            probe dialog 0 >/dev/null 2>&1 && keys Escape
            back_to_tabs
        done
    done
}

# more_rows: the rows of the More page, a line each, read from the page.
more_rows() {
    probe_or_fail "the More tab" press "page tab" More
    probe_or_fail "the More page" wait "push button" Account 20
    probe names "push button" filler More
}

# typed_ahead_presses: Return, Tab, Return at once and 150 ms apart on the Dashboard, the Map and
# the Chat (typed_ahead_on_rows); then Return on Log Out, and Return again about every 300 ms:
# the presses within a second of "Log out?" appearing go nowhere, and the first one after that
# second answers it (Cancel, the focused answer): a dropped press does not lengthen the pause.
# Nothing is logged out.
typed_ahead_presses() {
    cover "The press rule: keys typed ahead"
    back_to_tabs
    typed_ahead_on_rows "0 150" Dashboard Map Chat

    open_more_row Account
    probe tab-road "push button" "Log Out" 40 >/dev/null || fail "Log Out not reached"
    # Return, then Return again a moment after each, until one comes 1.15 s after the first: each
    # within a second of the one before, the last well past a second from the question.
    local started at gaps=() last=0
    xdotool windowfocus "$(window_id)"
    started=$(now_ms)
    xdotool key Return
    while :; do
        sleep 0.3
        at=$(($(now_ms) - started))
        xdotool key Return
        gaps+=("$((at - last))")
        last=$at
        ((at >= 1150)) && break
    done
    # The pause counts from the question's appearance, which a loaded machine draws a moment
    # after the first Return: where the question still stands, Return goes on, each within about a
    # second of the one before, a few more times. A pause that each dropped press lengthened
    # would hold them all.
    local more
    for more in 1 2 3; do
        sleep 0.2
        probe no-dialog 0 >/dev/null 2>&1 && break
        at=$(($(now_ms) - started))
        xdotool key Return
        gaps+=("$((at - last))")
        last=$at
    done
    echo "  Return on Log Out, then ${#gaps[@]} more, ms apart: ${gaps[*]}; the last at $last ms"
    if ! probe no-dialog 10; then
        fault "Log out?: Return again and again was held past the pause"
        keys Escape
    fi
    grep -q QUARN_TOKEN "$prefs" || fault "Log out?: the presses logged out"
    probe_or_fail "still signed in" wait "push button" "Log Out" 10
    back_to_tabs
}

# store_a_draft: a draft in the backend's store, saved through its own endpoint as the program
# saves one (no audio: Submit For Approval asks for it).
store_a_draft() {
    curl -s -X POST -H 'Content-Type: application/json' \
        "http://127.0.0.1:$port/v2/incident_draft_save.php?token=e2e-session-token" \
        -d '{"street":"118 Colerain Ave","city":"Colerain","state":"NY",
             "text":"Car into a pole, wires down","incident_type_id":31,"county_name":"Hamilton",
             "dispatch_center":"Hamilton County Communications","dept_codes":["CFD12"],
             "fire_dept_codes":["CFD12"],"responding_departments":[{"code":"CFD12",
             "name":"Colerain Fire Department","role":"primary"}]}' >/dev/null ||
        fail "the draft could not be stored"
}

# open_the_draft: the stored draft opened from the Drafts tab into the Submit form.
open_the_draft() {
    probe_or_fail "the Drafts tab" press "page tab" "Drafts"
    probe_or_fail "the draft's card" press-text any "Car into a pole" 20
    probe_or_fail "the loaded draft" wait "push button" "Delete Draft" 30
    probe_or_fail "the draft's details" wait-value text Details "Car into a pole" 20
}

dispatcher_rules() {
    sign_in_through_tree "$dispatcher_login" "$dispatcher_password"
    store_a_draft

    cover "Submit: a fresh form"
    probe_or_fail "the Submit tab" press "page tab" "Submit"
    probe_or_fail "the Submit form" wait "push button" "Submit For Approval" 30
    road "a fresh Submit form"
    type_into Details " UNSAVED SUBMIT WORDS"
    asks_before_leaving "the Submit form" Reset Details "UNSAVED SUBMIT WORDS"
    # A draft refused twice is told once, stays on the Submit form (not over the Drafts tab),
    # and goes when the next save succeeds.
    stays_put "the Submit form's Save Draft" /v2/incident_draft_save.php "Save Draft" \
        "Unable to save draft" "POST /v2/incident_draft_save.php"
    probe_or_fail "the Drafts tab" press "page tab" "Drafts"
    probe_or_fail "the drafts list" wait-text any "Car into a pole" 20
    told=$(told_by "Unable to save draft")
    echo "  the Drafts tab: the Submit form's failure told by $told message(s)"
    ((told == 0)) || fault "the Submit form's 'Unable to save draft' told over the Drafts tab"
    probe_or_fail "the Submit tab" press "page tab" "Submit"
    probe_or_fail "the Submit form" wait "push button" "Save Draft" 30
    told_once_then_cleared "the Submit form's Save Draft" "Save Draft" "Unable to save draft" \
        "Draft saved."

    cover "Submit: a loaded draft"
    open_the_draft
    road "a loaded draft"
    type_into Details " UNSAVED EDIT TO DRAFT"
    for way in alt+Left back Escape; do
        asks_before_leaving "the loaded draft" "$way" Details "UNSAVED EDIT TO DRAFT"
    done
    back_keys_over_question Details "UNSAVED EDIT TO DRAFT"
    # Alt+Left again over the question it opened moves the focus nowhere: Stay keeps it.
    keys alt+Left alt+Left
    if probe dialog 10 >/dev/null 2>&1; then
        probe wait-focus "push button" Stay 3 >/dev/null ||
            fault "the loaded draft: a second Alt+Left moved the focus from Stay"
        keys Escape
        probe no-dialog 10 || fault "the loaded draft: Escape did not answer the question"
    else
        fault "the loaded draft: Alt+Left left typed work without a question"
    fi
    stays_put "the loaded draft's Save Draft" /v2/incident_draft_save.php "Save Draft" \
        "Database unavailable" "POST /v2/incident_draft_save.php"

    # Submit For Approval reached by Tab from the details, pressed with Return; the dialog that
    # asks for audio is answered "Send for Approval" (Tab from its safe button, Return).
    probe_or_fail "the draft's details" focus-last text Details
    after='probe_or_fail "the outcome" wait-text any "Incident Submitted" 20'
    held_presses "Submit For Approval" /v2/incident_submit.php "^submit body: " \
        "Submit For Approval|Submitting…" \
        'probe tab-road "push button" "Submit For Approval" 20 >/dev/null; keys Return Return
         probe_or_fail "the audio question" wait-text dialog "Audio Required" 10
         probe wait-focus "push button" "Choose Audio" 3 >/dev/null ||
             fault "Submit For Approval: the second Return answered the audio question"
         keys Tab Return' \
        'keys Return' 'click_named "push button" "Submitting…"'
    after=""
    # Read before it is dismissed: a key that comes as the outcome appears was meant for what
    # was there before, and goes nowhere.
    sleep 1
    keys Return
    probe_or_fail "the outcome dismissed" no-dialog 10

    back_to_tabs

    cover "Chat: General Chat"
    open_more_row "Chat"
    probe_or_fail "the General Chat card" press-text "push button" "General Chat"
    type_into Message "UNSENT CHAT WORDS"
    for way in back Escape; do
        asks_before_leaving "the chat room" "$way" Message "UNSENT CHAT WORDS"
    done
    held_presses "chat Send" /v2/chat-send.php "^POST /v2/chat-send.php" "Send|Sending…" \
        'probe_or_fail "the composer" focus-last text Message; keys Tab space' 'keys space' 'keys Return'
    # A send refused twice is told once, in the room and not over the message field, and stays
    # until the next send that goes takes it away. Each try comes a moment after the last, as a
    # hand's does: a second press within a double click is one press.
    type_into Message "REFUSED CHAT WORDS"
    bad_day refuse /v2/chat-send.php
    local try
    for try in 1 2; do
        echo "---- refused chat send $try" >>"$log"
        sleep 0.5
        click_named "push button" Send
        wait_for 20 "chat Send: refused send $try" logged_since "refused chat send $try" \
            "^POST /v2/chat-send.php"
        probe_or_fail "chat Send: the failure shown" wait-text any "Send failed" 20
    done
    bad_day normal /v2/chat-send.php
    told=$(told_by "Send failed")
    echo "  chat Send: 'Send failed' told by $told message(s) after the refusals"
    ((told == 1)) || fault "chat Send: 'Send failed' told by $told messages, not once"
    local fx fy fw fh mx my mw mh
    read -r fx fy fw fh < <(probe extents text Message)
    read -r mx my mw mh < <(probe extents notification "Send failed: Database unavailable")
    echo "  chat Send: the failure drawn at $mx,$my ${mw}x$mh, the field at $fx,$fy ${fw}x$fh"
    if ((mx < fx + fw && fx < mx + mw && my < fy + fh && fy < my + mh)); then
        fault "chat Send: the failure is drawn over the message field"
    fi
    sleep 0.5
    click_named "push button" Send
    local deadline=$((SECONDS + 15))
    until (($(told_by "Send failed") == 0)) || ((SECONDS >= deadline)); do sleep 0.3; done
    told=$(told_by "Send failed")
    echo "  chat Send: 'Send failed' told by $told message(s) after the send that went"
    ((told == 0)) || fault "chat Send: 'Send failed' still told after the send that went"
    back_to_tabs

    cover "Account: Save Profile"
    open_more_row "Account"
    probe_or_fail "the profile" wait-value text "Real Name" "Eve" 20
    type_into "Real Name" " Jr"
    focus_after="Save Profile"
    held_presses "Save Profile" /v2/account_profile_set.php "^profile save body: " \
        "Save Profile|Saving…" \
        'probe tab-road "push button" "Save Profile" 20 >/dev/null; keys Return Return' 'keys Return'
    focus_after=""
}

admin_rules() {
    rm -rf "$work/data"
    sign_in_through_tree "$super_login" "$super_password"

    cover "System (administrator)"
    reopen='back_to_tabs; open_more_row "System"
        probe_or_fail "the settings read" wait-value text "Global ad text" "Loopback ads" 30
        type_into "Global ad text" " UNSAVED AD WORDS"'
    eval "$reopen"
    for way in alt+Left Escape; do
        asks_before_leaving "the System page" "$way" "Global ad text" "UNSAVED AD WORDS"
    done
    # A double click, then Return, on Save while the backend holds the answer.
    focus_after="Save"
    held_presses "System Save" /v2/system_settings_set.php "^system settings saved: " "Save|Saving…" \
        'read -r x y w h < <(probe extents "push button" Save)
         xdotool mousemove $((x + w / 2)) $((y + h / 2)) click --repeat 2 --delay 80 1' 'keys Return'
    focus_after=""
    stays_put "System Save" /v2/system_settings_set.php Save "Database unavailable" \
        "^system settings saved: "
    told_once_then_cleared "System Save" Save "Database unavailable" "Saved."
    back_to_tabs

    cover "Control Panel: a user's editor"
    reopen='back_to_tabs; open_more_row "Dashboard"
        probe_or_fail "Manage Users" press "push button" "Manage Users"
        probe_or_fail "the user search" focus text "Search users"
        type_keys "hale"
        probe_or_fail "the user Morgan Hale" press-text "push button" "Morgan Hale"
        probe_or_fail "the editor holding the user" wait-value text "Real Name" "Morgan Hale" 20
        type_into "Real Name" " UNSAVED NAME"'
    eval "$reopen"
    for way in back Escape; do
        asks_before_leaving "the Control Panel" "$way" "Real Name" "UNSAVED NAME"
    done
    # A refused save: Save Changes where it was, the same click pressing it again.
    # Save Changes asks first: Tab from its safe button to its Save Changes, and Return.
    confirm='probe wait-text dialog "Save User Changes" 10 >/dev/null && keys Tab Return'
    reach='probe tab-road "push button" "Save Changes" 30 >/dev/null'
    stays_put "Control Panel Save Changes" /v2/admin_save_user.php "Save Changes" \
        "Database unavailable" "^admin save body: "
    reach=""
    # A click that missed may have opened something else.
    probe no-dialog 0 >/dev/null 2>&1 || keys Escape
    type_into "Real Name" " AGAIN"
    confirm='probe_or_fail "the save question" wait-text dialog "Save User Changes" 10; keys Tab Return'
    focus_after="Save Changes"
    held_presses "Control Panel Save Changes" /v2/admin_save_user.php "^admin save body: " \
        "Save Changes|Saving…" \
        'probe tab-road "push button" "Save Changes" 30 >/dev/null; keys Return; eval "$confirm"' \
        'keys Return' 'keys Return'
    focus_after=""
    confirm=""
    probe no-dialog 0 >/dev/null 2>&1 || keys Escape
    # Return on the question's focused answer, once it has been read, presses it: Cancel.
    type_into "Real Name" " ONCE MORE"
    probe tab-road "push button" "Save Changes" 30 >/dev/null
    echo "---- return on cancel" >>"$log"
    keys Return
    probe_or_fail "the save question" wait-text dialog "Save User Changes" 10
    probe wait-focus "push button" Cancel 3 >/dev/null || fault "Save User Changes?: Cancel is not focused"
    sleep 1
    keys Return
    probe no-dialog 5 || fault "Save User Changes?: Return on Cancel did nothing"
    ! logged_since "return on cancel" "^admin save body: " ||
        fault "Save User Changes?: Return on Cancel saved"
    probe no-dialog 0 >/dev/null 2>&1 || keys Escape
    back_to_tabs

    cover "Control Panel: another user, a new one, the System read again"
    reopen='back_to_tabs; open_more_row "Dashboard"
        probe_or_fail "Manage Users" press "push button" "Manage Users"
        probe_or_fail "the user search" focus text "Search users"
        type_keys "l"
        probe_or_fail "the user Morgan Hale" press-text "push button" "Morgan Hale"
        probe_or_fail "the editor holding the user" wait-value text "Real Name" "Morgan Hale" 20
        type_into "Real Name" " UNSAVED NAME"'
    eval "$reopen"
    probe_or_fail "the card of Riley Quill" wait "push button" "Riley Quill, rquill, level 3" 20
    asks_before_leaving "the Control Panel" "click:Riley Quill, rquill, level 3" "Real Name" \
        "UNSAVED NAME"
    asks_before_leaving "the Control Panel" "click:New User" "Real Name" "UNSAVED NAME"
    back_to_tabs
    reopen='back_to_tabs; open_more_row "System"
        probe_or_fail "the settings read" wait-value text "Global ad text" "Loopback ads" 30
        type_into "Global ad text" " UNSAVED AD WORDS"'
    eval "$reopen"
    asks_before_leaving "the System page" "click:Refresh" "Global ad text" "UNSAVED AD WORDS"
    back_to_tabs

    cover "Incident detail: an update"
    reopen='back_to_tabs; probe_or_fail "the Recent tab" press "page tab" "Recent"
        probe_or_fail "the feed'"'"'s Structure Fire card" press-row "Incidents" "Structure Fire"
        type_into "Incident update" "UNSENT UPDATE WORDS"'
    eval "$reopen"
    for way in alt+Left Escape; do
        asks_before_leaving "the incident detail" "$way" "Incident update" "UNSENT UPDATE WORDS"
    done
    # Posted from the keyboard: the answer empties the field and leaves Post Update unavailable;
    # the focus is back in the field for the next words, and Tab goes on from there.
    probe_or_fail "the update field" focus-last text "Incident update"
    keys Tab Return
    probe_or_fail "the update's outcome" wait-text any "Update saved" 20
    probe wait-focus text "Incident update" 10 >/dev/null ||
        fault "the incident detail: after Post Update the focus is not back in its field"
    local before after_tab
    before=$(probe focused 2>&1) || true
    keys Tab
    after_tab=$(probe focused 2>&1) || true
    [[ -n "$after_tab" && "$after_tab" != "$before" ]] ||
        fault "the incident detail: Tab after Post Update stayed on $before"
    echo "  after Post Update: $before, then Tab: $after_tab"

    cover "Edit: an incident's narrative"
    reopen=""
    probe_or_fail "the detail's Edit" press "push button" Edit
    probe_or_fail "the Edit form" wait "push button" "Save Changes" 20
    type_into Narrative " UNSAVED EDIT WORDS"
    for way in back Escape; do
        asks_before_leaving "the Edit screen" "$way" Narrative "UNSAVED EDIT WORDS"
    done

    # Save Changes clicked, and clicked again half a second later where the pointer still is:
    # the detail the save goes back to takes nothing from it (its Delete there asks nothing).
    cover "Edit: Save Changes clicked twice"
    local x y w h
    read -r x y w h < <(probe extents "push button" "Save Changes") || fail "no Save Changes"
    echo "---- edit twice" >>"$log"
    xdotool mousemove "$((x + w / 2))" "$((y + h / 2))" click 1 sleep 0.5 click 1
    wait_for 20 "the Edit save" logged_since "edit twice" "^update body: "
    probe_or_fail "the detail back" wait "push button" "Edit" 20
    if probe dialog 1 >/dev/null 2>&1; then
        fault "Edit: the second click opened $(probe dialog 0 2>/dev/null)"
        keys Escape
    fi
}

house_rules_steps() {
    start_accessibility_bus
    dispatcher_rules
    typed_ahead_presses
    stop_program
    admin_rules
    stop_program
    sheet_focus_rules
    stop_program
    report_figures
}

# report_figures: what was covered and found; the suite fails when any rule was broken.
report_figures() {
    echo "== figures"
    echo "screens covered: ${#covered[@]}"
    printf '  %s\n' "${covered[@]}"
    if ((${#roads[@]} > 0)); then
        echo "presses for the Submit road:"
        printf '  %s\n' "${roads[@]}"
    fi
    echo "faults found: ${#faults[@]}"
    ((${#faults[@]} == 0)) || { printf '  %s\n' "${faults[@]}"; fail "${#faults[@]} house rules broken"; }
}

# A sheet opens where the keys go: the Submit form's type sheet, opened by the real pointer, and
# words with a space typed by the X keyboard the moment it shows. The words are in its search,
# the sheet is still open and nothing is chosen (its Close was focused: the words went nowhere
# and their space closed it); Down goes from the search into the list; Escape closes it with the
# form's type as it was.
sheet_focus_rules() {
    rm -rf "$work/data"
    sign_in_through_tree "$dispatcher_login" "$dispatcher_password"
    cover "Submit: words typed as the type sheet opens"
    probe_or_fail "the Submit tab" press "page tab" "Submit"
    probe_or_fail "the Submit form" wait "push button" "Submit For Approval" 30
    probe_or_fail "the type button" wait "push button" "Select incident type…" 30
    click_named "push button" "Select incident type…"
    probe_or_fail "the type sheet" wait "text" "Search" 10
    # At once, as a user who knows the type types it: no wait for the focus.
    xdotool type --delay 60 "Elk Ridge"
    local now focused
    if ! probe wait "text" "Search" 2 >/dev/null 2>&1; then
        fault "the type sheet: the words typed as it opened closed it"
    else
        now=$(probe text-of text "Search" 2>&1) || true
        echo "  the type sheet's search after typing: '$now'"
        [[ "$now" == "Elk Ridge" ]] || fault "the type sheet: the words typed as it opened read '$now' in its search"
        keys ctrl+a BackSpace Down
        focused=$(probe focused 2>&1) || true
        echo "  Down from the search: $focused"
        [[ "$focused" == "[list"* ]] || fault "the type sheet: Down from the search went to $focused"
        keys Escape
        probe wait "text" "Search" 0 >/dev/null 2>&1 && keys Escape
    fi
    probe wait "push button" "Select incident type…" 10 >/dev/null ||
        fault "the type sheet: the words typed as it opened chose a type"
}
