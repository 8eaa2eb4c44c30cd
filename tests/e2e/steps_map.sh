# The Map tab of the real program: started on the stored "map" tab with the restored session, it
# asks for the incidents and for tiles from the loopback tile server (with its User-Agent), and
# the window shows those tiles under pins in the incidents' colours.
# Uses the helpers of e2e_lib.sh (sign_in, start_program, stop_program, wait_for, fail, $prefs, $log).

# colour_share FILE COLOUR: the share of the picture's pixels that have about that colour.
colour_share() {
    convert "$1" -alpha off -fuzz 4% -fill black +opaque "$2" -fill white -opaque "$2" \
        -colorspace gray -format "%[fx:mean]" info:
}

map_steps() {
    sign_in "$dispatcher_login" "$dispatcher_password"
    echo "== the Map tab: pins over tiles from the loopback tile server"
    python3 - "$prefs" <<'PY'
import json, sys
path = sys.argv[1]
data = json.load(open(path))
data["QUARN_SELECTED_TAB_KEY"] = "map"
json.dump(data, open(path, "w"))
PY
    echo "---- map" >>"$log"
    start_program
    wait_for 60 "the map's incident request" bash -c "sed -n '/^---- map/,\$p' '$log' | grep -q 'GET /v2/incidents_last24_filtered.php token=yes'"
    # The fit around the three incidents asks for zoom-13 tiles (12.5 rounded).
    wait_for 60 "tiles of the fitted camera" bash -c "sed -n '/^---- map/,\$p' '$log' | grep -q 'GET /tiles/13/'"
    sleep 3
    local shot="$artefacts/09-map.png"
    import -window root "$shot"
    since "map" | grep '^tile-ua ' | grep -qv '^tile-ua NelvoTileMap/1.0 (.\+)$' &&
        fail "a tile request without the map's User-Agent"
    since "map" | grep -q '^tile-ua NelvoTileMap/1.0 (' || fail "no tile request reached the tile server"
    # Two fire incidents (orange pins) and a motor-vehicle accident, which the map's words do not
    # name (a purple pin). One pin covers about 0.03 % of the screen; a legend dot a tenth of it.
    local tiles fire other
    tiles=$(colour_share "$shot" "#9CCC65")
    fire=$(colour_share "$shot" "#FF9800")
    other=$(colour_share "$shot" "#E040FB")
    echo "tile share $tiles, fire pins $fire, other pins $other"
    python3 -c "import sys; t,f,o=map(float,sys.argv[1:]); sys.exit(0 if t>0.05 and f>0.0003 and o>0.0001 else 1)" \
        "$tiles" "$fire" "$other" || fail "the map shows no tiles or too few pins (tiles $tiles, fire $fire, other $other)"
    stop_program
}
