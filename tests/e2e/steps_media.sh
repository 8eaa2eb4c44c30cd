# The scanner tab in the real program, sourced by run_e2e.sh (the helpers of e2e_lib.sh): the
# level-2 dispatcher, who has the scanner, opens the tab from the bar. The fake backend serves the
# scanner service too: its queue is empty at first, then a dozen calls come in, each with a tone of
# its own pitch (MP3 made by LAME, constant and variable rate, some tagged, as scanner services send
# them; WAV where the server cuts the audio at a byte), whose audio servers behave as on a bad day
# (fake_backend_server.cpp):
# one never answers, one sends headers and no body, one sends a second of audio and stalls, one
# answers after five seconds, one sends no faster than the audio plays, two at 0.8 and at half
# of their playing speed, one never answers while Play is pressed, one redirects to another port of
# the same host, one address is dead (404).
# The program's audio goes to a sound server of the suite's own whose only sink is a null sink; a
# recorder on that sink's monitor hears what the program really played, on the same clock as the
# fake backend's log. The suite checks the requests (the live queue, each call's audio, the skips),
# what the sink heard and when: a hung call costs at most 13 s of live audio, a slow one is heard
# whole, each beside the normal gap between two calls; the "Now Playing" panel as drawn, the
# listener reports, and attaches the last call to an incident from the sheet its recent card opens.
# Then the program starts with two calls already waiting, the first asked for at once and heard.
# Last, calls that come in as on air, at once and on a link faster than the audio: the lag behind
# the air after five calls (on_air; air_table gives the whole table, before and after a change);
# then a call sent in chunks beside the same call with its size (air_pair).

# The scanner key that the fake backend's catalogue hands out.
scanner_key=0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e

sound_pid=""
recorder_pid=""
sound_socket=""

stop_sound() {
    [[ -n "$recorder_pid" ]] && kill "$recorder_pid" 2>/dev/null || true
    [[ -n "$sound_pid" ]] && kill "$sound_pid" 2>/dev/null || true
    recorder_pid=""
    sound_pid=""
}

# A sound server with a null sink and nothing else, reached through a socket in the work folder,
# and a recorder of everything played to that sink: mono 8 kHz samples in sink.raw.
start_sound() {
    local dir="$work/sound"
    mkdir -p "$dir"
    sound_socket="$dir/native"
    HOME="$dir" XDG_RUNTIME_DIR="$dir" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no --log-level=error -L "module-null-sink sink_name=nelvo_null" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$sound_socket" \
        >"$work/sound.out" 2>&1 &
    sound_pid=$!
    wait_for 20 "the sound server's socket" test -S "$sound_socket"
    # Each piece the recorder hands on is stamped with the time it came (its end's byte offset and
    # the time, a line each in sink.times): the sink's clock and the log's are then one, whether or
    # not the sink runs while nothing plays.
    PULSE_SERVER="unix:$sound_socket" parec -d nelvo_null.monitor --format=s16le --rate=8000 \
        --channels=1 --latency-msec=50 2>>"$work/sound.out" | python3 -u -c '
import os, sys, time
offset = 0
with open(sys.argv[1], "wb") as raw, open(sys.argv[2], "w") as times:
    while True:
        piece = os.read(0, 1600)
        if not piece:
            break
        raw.write(piece)
        raw.flush()
        offset += len(piece)
        times.write(f"{offset} {time.time():.3f}\n")
        times.flush()' "$work/sink.raw" "$work/sink.times" &
    recorder_pid=$!
}

# The tones heard on the sink so far, in order, one line each: "HERTZ START END" (seconds since
# the epoch, from the recorder's stamps). 100 ms windows, each counted as the nearest of the calls' pitches by its zero
# crossings when it is loud enough; gaps of silence under half a second inside one tone (a late
# buffer on a loaded machine) do not split it.
tones_heard() {
    python3 - "$work/sink.raw" "$work/sink.times" <<'PY'
import array, bisect, sys
samples = array.array("h")
with open(sys.argv[1], "rb") as f:
    data = f.read()
samples.frombytes(data[: len(data) // 2 * 2])
stamps = [tuple(map(float, line.split())) for line in open(sys.argv[2]) if line.strip()]
ends = [end for end, _ in stamps]
def heard_at(sample):
    # The time a sample was heard: the time its piece came, less what came after it in the piece.
    i = min(bisect.bisect_left(ends, 2 * sample + 2), len(stamps) - 1)
    end, when = stamps[i]
    return when - (end - 2 * sample) / 16000
rate, window = 8000, 800
pitches = [311, 349, 392, 440, 494, 523, 587, 659, 698, 784, 880, 988, 1047]
runs = []  # [tone, first window, last window, windows heard]
for index, at in enumerate(range(0, len(samples) - window + 1, window)):
    w = samples[at : at + window]
    loud = sum(abs(s) for s in w) / window > 1000
    crossings = sum(1 for a, b in zip(w, w[1:]) if (a < 0) != (b < 0))
    hertz = crossings * rate / window / 2
    tone = min(pitches, key=lambda p: abs(p - hertz))
    if not loud or abs(tone - hertz) > 20:
        continue
    if runs and runs[-1][0] == tone and index - runs[-1][2] <= 5:
        runs[-1][2] = index
        runs[-1][3] += 1
    else:
        runs.append([tone, index, index, 1])
for tone, first, last, count in runs:
    if count >= 3:
        print(f"{tone} {heard_at(first * window):.2f} {heard_at((last + 1) * window):.2f}")
PY
}

# line_of TEXT: the number of the first log line after the "media" marker that holds the text.
line_of() { awk -v text="$1" 'seen && index($0, text) { print NR; exit } $0 == "---- media" { seen = 1 }' "$log"; }
before_in_log() {
    local a b
    a=$(line_of "$1")
    b=$(line_of "$2")
    [[ -n "$a" && -n "$b" ]] && ((a < b))
}

# The "Now Playing" panel as drawn, at points of the 1440x900 window: the grid of controls comes
# first under the panel's title, so its first button, Play, is at the same place with or without
# a call (disabled with none, accent-filled with one); under the grid, a call that plays shows its
# pill with "Now playing" in green beside it.
grid_first_pixel() { pixel 373 241; }
accent="#40C4FF"
now_playing_shown() {
    import -window "$(window_id)" -crop 400x40+100+360 -depth 8 txt:- | python3 -c '
import re, sys
pixels = re.findall(r"\((\d+),(\d+),(\d+)", sys.stdin.read())
green = any(g > 200 and r < 150 and 120 < b < 210 for r, g, b in ((int(v) for v in p) for p in pixels))
sys.exit(0 if green else 1)'
}
# The notice of a done attach lies over the bar at the foot of the window.
notice_pixel() { pixel 520 855; }
notice_differs() { [[ "$(notice_pixel)" != "$1" ]]; }
shows_playing_call() { [[ "$(grid_first_pixel)" == "$accent" ]] && now_playing_shown; }
# attach_row_y N: the window y of the middle of the attach sheet's Nth incident row; fails while
# the sheet draws fewer rows. The rows are as tall as their texts, so they are found where they
# are drawn: down the window's middle column, under the accent-filled "Generate New Incident", each
# row is a run of card pixels on the sheet's ground, whatever text it holds.
sheet_ground="#0B0D10"
attach_row_y() {
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$(window_id)")"
    import -window "$WINDOW" -crop "1x$HEIGHT+$((WIDTH / 2))+0" -depth 8 txt:- | python3 -c '
import re, sys
want, ground, accent = int(sys.argv[1]), sys.argv[2], sys.argv[3]
column = []
for line in sys.stdin:
    m = re.match(r"\d+,(\d+):.*?(#[0-9A-F]{6})", line)
    if m:
        column.append((int(m.group(1)), m.group(2)))
runs, start, has_accent = [], None, False
for y, colour in column + [(len(column), ground)]:
    if colour != ground:
        if start is None:
            start, has_accent = y, False
        has_accent = has_accent or colour == accent
    elif start is not None:
        runs.append((start, y - 1, has_accent))
        start = None
button = next((i for i, run in enumerate(runs) if run[2]), None)
rows = [run for run in runs[button + 1 :] if run[1] - run[0] >= 20] if button is not None else []
if len(rows) < want:
    sys.exit(1)
top, bottom, _ = rows[want - 1]
print((top + bottom) // 2)' "$1" "$sheet_ground" "$accent"
}

# The recent calls as drawn, the section's list filtered to one call: each card has its Play
# button and, under it, its Attach button, both drawn in the button colour at the card's right.
# recent_attach_at: "X Y", the window point of the one card's Attach, read down the columns near
# the window's right edge (one that passes beside the buttons' words, where each is a run of the
# button colour); fails unless exactly one card's two buttons are drawn (while the filter is not
# yet applied, or no card is shown).
recent_button="#1F1F1F"
# The recent section's search field, drawn under its title where the live panel has Play.
recent_search_shown() { [[ "$(pixel 700 231)" == "#181818" ]]; }
recent_attach_at() {
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$(window_id)")"
    import -window "$WINDOW" -crop "120x$((HEIGHT - 80))+$((WIDTH - 120))+0" -depth 8 txt:- | python3 -c '
import re, sys
button, left = sys.argv[1], int(sys.argv[2])
columns = {}
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+):.*?(#[0-9A-F]{6})", line)
    if m:
        columns.setdefault(int(m.group(1)), []).append((int(m.group(2)), m.group(3)))
def runs(x):
    found, start = [], None
    for y, colour in sorted(columns[x]) + [(10**6, "")]:
        if colour == button and start is None:
            start = y
        elif colour != button and start is not None:
            if y - start >= 15:
                found.append((start, y - 1))
            start = None
    return found
# The columns of the two buttons right of their words, from the right: the middle of them.
beside = []
for x in sorted(columns, reverse=True):
    found = runs(x)
    if len(found) == 2:
        beside.append((x, found[1]))
    elif beside:
        break
if not beside:
    sys.exit(1)
x, attach = beside[len(beside) // 2]
print(left + x, (attach[0] + attach[1]) // 2)' "$recent_button" "$((WIDTH - 120))"
}

# hung_call ID NEXT SHOT: while the live call ID's audio hangs, the panel never shows it playing
# (it says that its audio loads, then that it is tried again: the shots), until the call NEXT is
# asked for.
hung_call() {
    wait_for 40 "call $1's audio" logged_since media "^scanner audio: call_id=$1 "
    local began shot=1
    began=$(now_ms)
    sleep 0.5
    while ! logged_since media "^scanner audio: call_id=$2 "; do
        # Drawn as playing, it must be the next call, asked for meanwhile.
        if now_playing_shown && ! logged_since media "^scanner audio: call_id=$2 "; then
            fail "the panel showed the hung call $1 playing"
        fi
        if ((shot == 1 && $(now_ms) - began > 3000)) || ((shot == 2 && $(now_ms) - began > 8000)); then
            import -window root "$artefacts/$3-$shot.png"
            shot=$((shot + 1))
        fi
        # The bound itself is checked on the log's times below; this only ends a wait gone wrong.
        (($(now_ms) - began < 30000)) || fail "call $2 was not asked for within 30 s of the hung call $1"
        sleep 0.2
    done
}

# unscripted_skips FROM ID...: fails if the program, in its output past line FROM, passed over a
# live call other than the IDs (those the run scripts a failure for) with a word to the listener.
app_lines() { wc -l <"$work/app.out" 2>/dev/null || echo 0; }
unscripted_skips() {
    local line id from=$1
    shift
    local allowed=" $* "
    while read -r line; do
        id=${line#*call }
        id=${id%%:*}
        [[ "$allowed" == *" $id "* ]] || fail "call $id was passed over, though its server answered well: $line"
    done < <(tail -n "+$((from + 1))" "$work/app.out" | grep -a '\[scanner\] passed over call ' || true)
}

# on_air LINK SCALE [LAYOUT]: the fake backend's five calls that come in as on air (15, 10, 25, 12
# and 20 s, times SCALE, each 2 s after the previous one's length), their audio sent at LINK times
# its playing speed (0: at once), heard by the program of LAYOUT (this build's by default) from its
# start on the scanner tab. Prints the silence before each call and the lag behind the air after
# the fifth (when its end is heard, less when it came in and its length), as heard and as it would
# be had each call been asked for the moment it came in, and appends "LINK LAG OWN WHOLE" to
# $work/air-lags (OWN: the second; WHOLE: 1 when each call was heard whole and asked for once).
# The program learns of a call at its next look at the queue, seconds apart and the same at any
# link: which look finds which call turns on fractions of a second that a busy machine shifts, and
# the lag as heard with them. The second figure leaves that wait out and keeps what the link costs:
# from each call's request to its first sound, its holds for more, and the calls that queue up
# behind a late one.
on_air() {
    local link=$1 scale=$2 layout=${3:-$root} started marker from
    [[ -z "$app_pid" ]] || stop_program
    stop_server
    NELVO_E2E_AIR_LINK=$link NELVO_E2E_AIR_SCALE=$scale start_server
    air_runs=$((${air_runs:-0} + 1))
    marker="air-$air_runs"
    echo "---- $marker" >>"$log"
    started=$(date +%s.%N)
    from=$(app_lines)
    root=$layout PULSE_SERVER="unix:$sound_socket" start_program
    wait_for 90 "the first call on air" logged_since "$marker" "^scanner on air: call_id=921 "
    # The air's own time plus as much again for a program that falls behind.
    wait_for "$(python3 -c "print(int(150 * $scale) + 60)")" "the fifth call's end" \
        logged_since "$marker" "^scanner skip: call_id=925 "
    sleep 1
    stop_program
    unscripted_skips "$from"
    tones_heard >"$work/air-tones"
    since "$marker" | grep -E '^scanner (on air|audio): ' >"$work/air-log"
    python3 - "$work/air-tones" "$work/air-log" "$link" "$started" <<'PY' | tee -a "$work/air-figures"
import re, sys
link, started = sys.argv[3], float(sys.argv[4])
runs = [(int(h), float(a), float(b)) for h, a, b in (l.split() for l in open(sys.argv[1]) if l.strip())]
runs = [r for r in runs if r[1] >= started]
aired, asked, first_asked = {}, {}, {}
for line in open(sys.argv[2]):
    m = re.match(r"scanner on air: call_id=(\d+) at=([\d.]+) length=([\d.]+)", line)
    if m:
        aired[int(m.group(1))] = (float(m.group(2)), float(m.group(3)))
    m = re.match(r"scanner audio: call_id=(\d+) at=([\d.]+)", line)
    if m:
        asked[int(m.group(1))] = asked.get(int(m.group(1)), 0) + 1
        first_asked.setdefault(int(m.group(1)), float(m.group(2)))
pitch = {921: 440, 922: 523, 923: 659, 924: 784, 925: 988}
silences, waits, heard, previous_end, whole = [], [], [], None, True
# The same calls on the same air, each asked for the moment it came in or the one before it ended:
# each one's time from its request to its first sound and from there to its end are its own.
own_end = None
for call in sorted(pitch):
    at, length = aired[call]
    mine = [r for r in runs if r[0] == pitch[call] and r[1] >= at - 0.5]
    if not mine:
        print(f"link {link}: call {call} was never heard")
        sys.exit(1)
    onset, end = mine[0][1], max(r[2] for r in mine)
    free = max(at, previous_end if previous_end is not None else at)
    silences.append(onset - free)
    asked_at = first_asked.get(call, onset)
    waits.append(asked_at - free)
    own_end = max(at, own_end if own_end is not None else at) + (onset - asked_at) + (end - onset)
    total = sum(r[2] - r[1] for r in mine)
    heard.append(f"{total:.1f}/{length:.0f}")
    whole = whole and total >= 0.9 * length and asked.get(call, 0) == 1
    previous_end = end
lag = previous_end - (aired[925][0] + aired[925][1])
own = own_end - (aired[925][0] + aired[925][1])
print(f"link {'unpaced' if float(link) == 0 else link + 'x'}: silence before each call (s) "
      + ", ".join(f"{s:.1f}" for s in silences) + " (of it until the queue showed it: "
      + ", ".join(f"{w:.1f}" for w in waits) + f"); lag behind the air after call 5: {lag:.1f} s, "
      f"{own:.1f} s with each call asked for as it came in; "
      f"heard (s): {' '.join(heard)}; asked: {' '.join(str(asked.get(c, 0)) for c in sorted(pitch))}")
with open(sys.argv[2] + "-lags", "a") as out:
    print(link, f"{lag:.2f}", f"{own:.2f}", 1 if whole else 0, file=out)
PY
    cat "$work/air-log-lags" >>"$work/air-lags"
    rm -f "$work/air-log-lags"
}

# The lag table on its own (NELVO_E2E_AIR_TABLE=1): the calls at full length, at once and at 4, 2
# and 1.5 times the audio's speed, heard by the program of NELVO_E2E_AIR_BEFORE (another build's
# layout folder, for a figure before a change) and by this build's, in one run.
air_table() {
    local layout link
    for layout in ${NELVO_E2E_AIR_BEFORE:-} "$root"; do
        echo "== on the air, program of $layout" | tee -a "$work/air-figures"
        for link in 0 4 2 1.5; do
            on_air "$link" 1 "$layout"
        done
    done
    cp "$work/air-figures" "$artefacts/air-table.txt"
}

# waiting_at_start: the program started on the scanner tab with two calls already in the queue,
# listed by the start-up clear's answer and by the first poll alike (the fake backend's waiting
# calls, an MP3 and a WAV): the first is asked for at once after the first poll, not only after a
# lost first try (6 s), the second after it, each once and heard. Leaves that backend running.
waiting_at_start() {
    local marker started from
    [[ -z "$app_pid" ]] || stop_program
    stop_server
    NELVO_E2E_SCANNER_WAITING=1 start_server
    waiting_runs=$((${waiting_runs:-0} + 1))
    marker="waiting-$waiting_runs"
    echo "---- $marker" >>"$log"
    started=$(date +%s.%N)
    from=$(app_lines)
    store_tab media
    PULSE_SERVER="unix:$sound_socket" start_program
    wait_for 60 "the queue clear at the start" logged_since "$marker" "^scanner clear: user_id=57 startup=1"
    wait_for 30 "the first look at the queue" logged_since "$marker" "^scanner first poll: "
    wait_for 30 "the audio of the call waiting at the start" logged_since "$marker" "^scanner audio: call_id=931 "
    wait_for 40 "the skip of the second waiting call" logged_since "$marker" "^scanner skip: call_id=932 "
    sleep 1
    stop_program
    unscripted_skips "$from"
    tones_heard >"$work/waiting-tones"
    since "$marker" | grep -E '^scanner (first poll|audio|skip): ' >"$work/waiting-log"
    python3 - "$work/waiting-tones" "$work/waiting-log" "$started" <<'PY' | tee -a "$artefacts/live-audio-figures.txt" || fail "a call waiting at the start was not played at once (figures above)"
import re, sys
started = float(sys.argv[3])
runs = [(int(h), float(a), float(b)) for h, a, b in (l.split() for l in open(sys.argv[1]) if l.strip())]
runs = [r for r in runs if r[1] >= started]
poll, asked = None, {}
for line in open(sys.argv[2]):
    m = re.match(r"scanner first poll: at=([\d.]+)", line)
    if m:
        poll = float(m.group(1))
    m = re.match(r"scanner audio: call_id=(\d+) at=([\d.]+)", line)
    if m:
        asked.setdefault(int(m.group(1)), []).append(float(m.group(2)))
failures = []
# Asked for within the start of a first try, well short of the 6 s a lost first try costs.
took = asked[931][0] - poll
print(f"a call waiting at the start: asked for {took:.1f} s after the first look at the queue (at most 4 s)")
if not took <= 4:
    failures.append(f"the waiting call was asked for only {took:.1f} s after the first look at the queue")
# Heard, and asked for once: most of each call reaches the sink (a media layer starved of the
# processor drops late audio, up to half a second of a short call on a loaded machine).
for call, tone, length in ((931, 440, 3.0), (932, 523, 2.0)):
    heard = sum(b - a for t, a, b in runs if t == tone)
    print(f"  call {call}: heard {heard:.1f} s of {length:.0f} s, asked for {len(asked.get(call, []))} time(s)")
    if heard < length / 2 or len(asked.get(call, [])) != 1:
        failures.append(f"call {call} was not heard once")
for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
PY
}

# air_pair: the same 6 s call twice at one and a half times its speed, the first with its size
# announced and the second sent in chunks (a CBR file with an Info frame, which states its length
# in frames): each one's first sound after its request, as the sink heard it, printed and appended
# to $work/pair-figures. The chunked one is to start as it comes, as the one with its size does,
# not once its last byte is in (4 s after its request).
air_pair() {
    local started
    [[ -z "$app_pid" ]] || stop_program
    stop_server
    NELVO_E2E_AIR_LINK=1.5 NELVO_E2E_AIR_PAIR=1 start_server
    echo "---- air-pair" >>"$log"
    started=$(date +%s.%N)
    PULSE_SERVER="unix:$sound_socket" start_program
    wait_for 90 "the call with its size" logged_since air-pair "^scanner audio: call_id=941 "
    wait_for 60 "the chunked call's end" logged_since air-pair "^scanner skip: call_id=942 "
    sleep 1
    stop_program
    tones_heard >"$work/pair-tones"
    since air-pair | grep -E '^scanner audio: ' >"$work/pair-log"
    python3 - "$work/pair-tones" "$work/pair-log" "$started" <<'PY' | tee -a "$work/pair-figures"
import re, sys
started = float(sys.argv[3])
runs = [(int(h), float(a), float(b)) for h, a, b in (l.split() for l in open(sys.argv[1]) if l.strip())]
runs = [r for r in runs if r[1] >= started]
asked = {}
for line in open(sys.argv[2]):
    m = re.match(r"scanner audio: call_id=(\d+) at=([\d.]+)", line)
    if m:
        asked.setdefault(int(m.group(1)), []).append(float(m.group(2)))
first, failures = {}, []
for call, pitch, what in ((941, 440, "with its size"), (942, 523, "chunked")):
    mine = [r for r in runs if r[0] == pitch]
    if call not in asked or not mine:
        print(f"FAILED: the call {what} was never heard")
        sys.exit(1)
    first[call] = mine[0][1] - asked[call][0]
    total = sum(r[2] - r[1] for r in mine)
    print(f"6 s MP3 with an Info frame at 1.5x, {what}: first sound {first[call]:.1f} s after its request; "
          f"heard {total:.1f} s, asked for {len(asked[call])} time(s)")
    if total < 4.5 or len(asked[call]) != 1:
        failures.append(f"the call {what} was not heard whole once")
if first[942] > first[941] + 1.5:
    failures.append(f"the chunked call started {first[942] - first[941]:.1f} s later than the one with its size")
for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
PY
}

media_steps() {
    sign_in "$dispatcher_login" "$dispatcher_password"
    trap 'stop_sound; cleanup' EXIT
    start_sound
    if [[ -n "${NELVO_E2E_AIR_TABLE:-}" ]]; then
        store_tab media
        air_table
        stop_sound
        return
    fi

    echo "== the scanner tab: the live queue's calls are played in order and shown as playing"
    store_tab recent
    echo "---- media" >>"$log"
    media_from=$(app_lines)
    PULSE_SERVER="unix:$sound_socket" start_program
    wait_for 60 "the feed request" logged_since media "GET /v2/incidents_last24_filtered.php"
    sleep 2
    click_bar 2
    wait_for 10 "the third bar entry to store 'media'" stored_tab_is media
    wait_for 60 "the queue clear at the start" logged_since media "^scanner clear: user_id=57 startup=1"
    wait_for 30 "the live queue request" logged_since media "GET /scanner/queue_state.php token=no"
    sleep 1.5
    import -window root "$artefacts/13-scanner-waiting.png"
    eval "$(xdotool getwindowgeometry --shell "$(window_id)")"
    echo "window at $X,$Y size ${WIDTH}x$HEIGHT"
    [[ "$(grid_first_pixel)" != "$accent" ]] || fail "the panel shows a call playing before any came in"
    now_playing_shown && fail "the panel shows a call playing before any came in"

    # The calls come in on the fourth poll; the first one's audio is fetched (with the scanner key,
    # which the fake service wants, and without the user's token) and played to the sink.
    wait_for 60 "the first call's audio" logged_since media "GET /scanner/audio/call-901.mp3 token=no"
    wait_for 10 "the panel to show the call playing" shows_playing_call
    import -window root "$artefacts/14-scanner-first-call.png"

    # When a call ends it is skipped on the service and the next one plays.
    wait_for 30 "the first call's skip" logged_since media "^scanner skip: call_id=901"
    wait_for 30 "the second call's audio" logged_since media "^scanner audio: call_id=912"

    # A call whose audio server never answers, then one that sends its headers and no body: the
    # panel never shows them playing, and the call behind each is asked for in time to be heard
    # within 13 s of the hung call's first request (checked on the sink below).
    hung_call 904 905 "18-scanner-hung-call"
    hung_call 906 907 "19-scanner-headers-only"
    # A second of audio, then a stall; a call answered after five seconds; a call sent no faster
    # than it plays; a dead address.
    wait_for 30 "the stalling call's audio" logged_since media "^scanner audio: call_id=908"
    wait_for 20 "the call after the stalling one" logged_since media "^scanner audio: call_id=909"
    wait_for 30 "the late call's audio" logged_since media "^scanner audio: call_id=910"
    wait_for 30 "the paced call's audio" logged_since media "^scanner audio: call_id=911"
    # Calls sent at four fifths and at half of their playing speed: each is heard whole, once.
    wait_for 30 "the call sent at four fifths of its speed" logged_since media "^scanner audio: call_id=913"
    wait_for 30 "the call sent at half its speed" logged_since media "^scanner audio: call_id=914 "
    # Its audio takes eight seconds to come, and sounds once what came will carry it to its end:
    # until then the panel says that it loads (when it first shows it playing is held against when
    # the sink heard it, below).
    local asked shown=""
    asked=$(now_ms)
    while (($(now_ms) - asked < 8000)); do
        [[ -n "$shown" ]] || ! now_playing_shown || shown=$(date +%s.%N)
        sleep 0.2
    done
    echo "${shown:-inf}" >"$work/914-shown"
    # A call that never answers, with Play pressed while it loads (what a dispatcher who hears
    # nothing does): the press must not make the wait longer than without it (checked below).
    wait_for 40 "the call pressed on while it loads" logged_since media "^scanner audio: call_id=915 "
    local began pressed=0
    began=$(now_ms)
    while ! logged_since media "^scanner audio: call_id=917 "; do
        if ((pressed == 0 && $(now_ms) - began > 1000)) || ((pressed == 1 && $(now_ms) - began > 4000)) ||
            ((pressed == 2 && $(now_ms) - began > 7000)); then
            click_at 373 241
            pressed=$((pressed + 1))
            ((pressed != 2)) || import -window root "$artefacts/20-scanner-play-while-loading.png"
        fi
        (($(now_ms) - began < 40000)) || fail "call 917 was not asked for within 40 s of the hung call 915"
        sleep 0.2
    done
    # A call whose audio server redirects to another port of the same host: the key stays home.
    wait_for 30 "the call redirected to another port" logged_since media "^scanner audio: call_id=916"
    wait_for 30 "the dead call's audio" logged_since media "^scanner audio: call_id=903"
    wait_for 20 "the dead call's skip" logged_since media "^scanner skip: call_id=903"
    wait_for 20 "the last call's audio" logged_since media "GET /scanner/audio/call-902.mp3 token=no"
    wait_for 10 "the panel to show the last call playing" shows_playing_call
    import -window root "$artefacts/15-scanner-second-call.png"
    local order="901 912 904 905 906 907 908 909 910 911 913 914 915 917 916 903 902" previous="" id
    for id in $order; do
        logged_since media "^scanner audio: call_id=$id" || fail "call $id's audio was never asked for"
        [[ -z "$previous" ]] || before_in_log "scanner audio: call_id=$previous" "scanner audio: call_id=$id" ||
            fail "call $id's audio was asked for before call $previous's"
        previous=$id
    done
    local tries
    ! logged_since media "^scanner audio on another port" ||
        fail "a redirect took the call's address, and the scanner key, to another port: $(since media | grep -m 1 '^scanner audio on another port')"
    for id in 910 911 913 914; do
        tries=$(count_since media "^scanner audio: call_id=$id ")
        ((tries == 1)) || fail "the slow call $id was asked for $tries times"
    done
    for id in 903 904 906 908; do
        tries=$(count_since media "^scanner audio: call_id=$id ")
        ((tries <= 2)) || fail "call $id's audio was asked for $tries times"
    done
    # Every call whose server answers well is asked for once, MP3 or WAV.
    for id in 901 912 905 907 909 917 902; do
        tries=$(count_since media "^scanner audio: call_id=$id ")
        ((tries == 1)) || fail "call $id's audio was asked for $tries times"
    done

    # A recent call's "Attach" opens the sheet of the last day's incidents; choosing one attaches
    # that call. The last call's card is pressed, not the live panel's Attach, which goes once the
    # call has ended (as it may have by now on a busy machine): the recent section is opened and its
    # list filtered to that call, and the card's Attach is pressed once it alone is drawn.
    echo "---- attach" >>"$log"
    local notice_before attach
    click_at 253 131
    wait_for 10 "the recent section's search field" recent_search_shown
    click_at 700 231
    xdotool type --delay 20 "Engine 4 on scene"
    wait_for 20 "the Attach of call 902's card, alone in the recent list filtered to it" recent_attach_at
    attach=$(recent_attach_at)
    notice_before=$(notice_pixel)
    # shellcheck disable=SC2086
    click_at $attach
    wait_for 20 "the attach sheet's incidents" logged_since attach "GET /v2/incidents_last24_filtered.php token=yes"
    wait_for 10 "the attach sheet's third incident row" attach_row_y 3
    sleep 0.5
    import -window root "$artefacts/16-attach-sheet.png"
    # The sheet lists the incidents in the order the backend sent them; the third is 202.
    click_at 720 "$(attach_row_y 3)"
    wait_for 20 "the attach request" logged_since attach "^update body: "
    local body
    body=$(since attach | grep '^update body: ' | tail -n 1)
    [[ "$body" == *'"id":202,'* ]] || fail "the call was attached to another incident: $body"
    [[ "$body" == *'"call_id":902,'* ]] || fail "another call was attached: $body"
    [[ "$body" == *'"scanner_audio_url":"http://127.0.0.1:'*'/scanner/audio/call-902.mp3?api_key='"$scanner_key"'"'* ]] ||
        fail "the attach did not carry the call's audio address: $body"
    wait_for 10 "the notice of the attach" notice_differs "$notice_before"
    import -window root "$artefacts/17-attached.png"
    # The program's own report of its live player, sent while the last call plays; while a hung
    # call held the player, every report said it did not play.
    wait_for 20 "a listener report of the last call playing" \
        logged_since media "^listener report: playing=true call_id=902"
    for id in 904 906; do
        logged_since media "^listener report: playing=false call_id=$id " ||
            fail "no listener report was sent while call $id hung"
        ! logged_since media "^listener report: playing=true call_id=$id " ||
            fail "a listener report said the hung call $id played"
    done
    ! logged_since media "^listener report with other members" ||
        fail "$(since media | grep -m 1 '^listener report with other members')"

    # What the sink heard, once the last call is over: every call that has audio, in the queue's
    # order, the slow ones whole, and when.
    wait_for 40 "the last call's skip" logged_since media "^scanner skip: call_id=902"
    logged_since media "^scanner request without the key" && fail "a scanner request went without the catalogue's key"
    # Only the calls whose servers fail are passed over with a word; any other is a call lost.
    unscripted_skips "$media_from" 903 904 906 908 915 916
    sleep 1
    tones_heard >"$work/tones"
    echo "tones heard on the sink (hertz, from, to):"
    cat "$work/tones"
    since media | grep -E '^(scanner (audio|skip)|listener report): ' >"$work/scanner-times"
    python3 - "$work/tones" "$work/scanner-times" "$work/914-shown" <<'PY' | tee "$artefacts/live-audio-figures.txt" || fail "live audio was lost or cut short (figures above)"
import re, sys
runs = [(int(h), float(a), float(b)) for h, a, b in (l.split() for l in open(sys.argv[1]) if l.strip())]
requests, skips, reports = {}, {}, []
for line in open(sys.argv[2]):
    m = re.match(r"listener report: playing=(true|false) call_id=(\d+) at=([\d.]+)", line)
    if m:
        reports.append((m.group(1) == "true", int(m.group(2)), float(m.group(3))))
    m = re.match(r"scanner (audio|skip): call_id=(\d+) at=([\d.]+)", line)
    if m:
        (requests if m.group(1) == "audio" else skips).setdefault(int(m.group(2)), []).append(float(m.group(3)))
pitch = {901: 440, 912: 494, 905: 523, 907: 587, 908: 659, 909: 698, 910: 784, 911: 988, 913: 349,
         914: 392, 917: 1047, 902: 880}
order = [t for t, _, _ in runs]
expected = [440, 494, 523, 587, 659, 698, 784, 988, 349, 392, 1047, 880]
heard = [t for i, t in enumerate(order) if i == 0 or order[i - 1] != t]
failures = []
if heard != expected:
    failures.append(f"the sink heard {heard}, not {expected}")
def first(tone):
    return next(((a, b) for t, a, b in runs if t == tone), None)
def total(tone):
    return sum(b - a for t, a, b in runs if t == tone)
def onset(call):
    run = first(pitch[call])
    return run[0] if run else float("inf")
def end(call):
    return max((b for t, a, b in runs if t == pitch[call]), default=float("nan"))
gap = onset(912) - end(901)
start = onset(912) - requests[912][0]
print(f"normal gap between two calls: {gap:.1f} s of silence; a call is heard {start:.1f} s after it is asked for")
def lost(what, before, hung, nxt, limit):
    asked = requests.get(hung, [float("nan")])[0]
    took = onset(nxt) - asked
    print(f"{what}: the next call heard {took:.1f} s after its first request (at most {limit} s); "
          f"{onset(nxt) - end(before):.1f} s of silence in all, against the normal gap of {gap:.1f} s")
    if not took <= limit:
        failures.append(f"{what}: the next call was heard only after {took:.1f} s")
# A hung call's cost: its first try's 6 s, the player's stall limit of 5 s, then the next call
# starting, with the same slack for a loaded machine as before the stall limit grew to 5 s.
hung_limit = 13
lost("never answers", 912, 904, 905, hung_limit)
lost("headers, no body", 905, 906, 907, hung_limit)
stall_heard = first(659)
stall = stall_heard[1] if stall_heard else float("nan")
print(f"a second of audio, then a stall: {total(659):.1f} s heard, stall heard from {stall - requests[908][0]:.1f} s after its first request")
took = onset(909) - stall
print(f"  the next call heard {took:.1f} s after the stall (at most {hung_limit} s), {onset(909) - requests[908][0]:.1f} s after the stalled call's first request")
if not (stall_heard and stall_heard[1] - stall_heard[0] >= 0.7):
    failures.append("the second that came of the stalling call was not heard")
if not took <= hung_limit:
    failures.append(f"after a stall the next call was heard only after {took:.1f} s")
for call, what in ((910, "answers after 5 s"), (911, "no faster than it plays")):
    whole = total(pitch[call])
    asked = len(requests.get(call, []))
    skipped = skips.get(call, [float("inf")])[0]
    print(f"{what}: heard {whole:.1f} s of 3 s, asked for {asked} time(s), skipped {skipped - end(call):+.1f} s after its end")
    if whole < 2.7 or asked != 1 or skipped < end(call) - 0.3:
        failures.append(f"the slow call {call} ({what}) was not heard whole")
for call, before, what, speed in ((913, 911, "sent at 0.8 of its speed", 0.8), (914, 913, "sent at half its speed", 0.5)):
    whole = total(pitch[call])
    asked = len(requests.get(call, []))
    silence = onset(call) - end(before)
    print(f"{what}: heard {whole:.1f} s of 4 s, asked for {asked} time(s); {silence:.1f} s of silence before it "
          f"(it takes {4 / speed:.1f} s to come), {silence - gap:.1f} s of live audio lost beyond the normal gap of {gap:.1f} s")
    if whole < 3.6 or asked != 1:
        failures.append(f"the call {call} ({what}) was not heard whole once: {whole:.1f} s, asked {asked} time(s)")
    early = [at for playing, id, at in reports if playing and id == call and at < onset(call) - 0.5]
    if early:
        failures.append(f"a listener report said call {call} played {onset(call) - early[0]:.1f} s before it was heard")
shown = float(open(sys.argv[3]).read())
print(f"sent at half its speed: the panel showed it playing {shown - onset(914):+.1f} s after the sink first heard it")
if shown < onset(914) - 0.5:
    failures.append(f"the panel showed call 914 playing {onset(914) - shown:.1f} s before it was heard")
lost("never answers, Play pressed while it loads", 914, 915, 917, 12)
took = onset(902) - requests[903][0]
print(f"dead address (404): the next call heard {took:.1f} s after its request")
if not took <= 4:
    failures.append(f"after a dead address the next call was heard only after {took:.1f} s")
if total(880) < 11:
    failures.append(f"the last call was cut short: {total(880):.1f} s")
for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
PY
    stop_program

    # On a link faster than the audio, live audio keeps up: five calls coming in as on air (a fifth
    # of their length here; NELVO_E2E_AIR_TABLE gives the whole table) fall no further behind at
    # one and a half times the audio's speed than when their audio comes at once, within 2 s, each
    # heard whole and asked for once. The lags compared leave out the wait for the queue to show a
    # call, which is no part of the link's and falls by chance (on_air); a player that holds a
    # call until all of it has come still falls 3 to 4 s further behind.
    echo "== live audio started with calls already waiting: the first is played at once"
    waiting_at_start

    echo "== on the air: live audio keeps up on a link faster than the audio"
    on_air 0 0.2
    on_air 1.5 0.2
    python3 - "$work/air-lags" <<'PY' | tee -a "$artefacts/live-audio-figures.txt" || fail "live audio fell behind on a link faster than the audio (figures above)"
import sys
lags = [line.split() for line in open(sys.argv[1]) if line.strip()]
unpaced, paced = float(lags[0][2]), float(lags[1][2])
print(f"lag after five calls, each asked for as it came in: {paced:.1f} s at 1.5x against "
      f"{unpaced:.1f} s at once (at most 2 s more; as heard {float(lags[1][1]):.1f} s against "
      f"{float(lags[0][1]):.1f} s)")
ok = paced <= unpaced + 2 and all(whole == "1" for _, _, _, whole in lags)
if not all(whole == "1" for _, _, _, whole in lags):
    print("FAILED: a call was not heard whole once")
sys.exit(0 if ok else 1)
PY

    # A call sent in chunks, its size not announced, whose file states its length: it starts as
    # it comes, as the same call with its size does (air_pair).
    echo "== a chunked call starts as it comes"
    air_pair || fail "a chunked call waited for its end (figures above)"
    cp "$work/pair-figures" "$artefacts/chunked-call-figures.txt"
    stop_sound
}
