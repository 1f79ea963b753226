# Sourced by the Ardour host tests: where Ardour 7 and its
# tools are, and run, which starts one of them with all of Ardour's private
# folders in $work and only the copy of the module on its VST search path.
ardour_lib=${ARDOUR_LIB_DIR:-/usr/lib/ardour7}
ardour_data=${ARDOUR_DATA_DIR:-/usr/share/ardour7}
session_tool=$ardour_lib/luasession
scanner=$ardour_lib/ardour-vst-scanner

# run LOG SECONDS PROGRAM [ARGUMENT...]: PROGRAM's output goes to LOG; it is
# ended after SECONDS. With $ardour_gtk_path set, GTK finds its modules there.
run() {
  log=$1
  limit=$2
  shift 2
  env LD_LIBRARY_PATH="$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
      ${ardour_gtk_path:+"GTK_PATH=$ardour_gtk_path"} \
      ARDOUR_DATA_PATH="$ardour_data" ARDOUR_CONFIG_PATH="${ARDOUR_CONFIG_DIR:-/etc/ardour7}" \
      ARDOUR_DLL_PATH="$ardour_lib" VAMP_PATH="$ardour_lib/vamp" \
      HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
      LXVST_PATH="$work/vst" VST_PATH="$work/vst" \
    timeout -k 5 "$limit" "$@" >"$log" 2>&1
}
