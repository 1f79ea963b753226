-- Session script for Ardour's headless Lua tool (luasession), in two stages:
--   build  SESSION_DIR PLUGIN_NAME          new session: stereo track "Echo" with
--          the click generator and the plug-in; Mix 1.0 (wet only), DlyTime
--          0.03125 (100 ms), Fbck 0; saved and closed.
--   render SESSION_DIR PLUGIN_NAME OUT_DIR  reopens it, checks that the
--          plug-in got its settings back from the session, exports two
--          seconds of the master bus to a float WAV and checks the echo.
-- Every check prints "ok: ..." or raises "FAIL: ...".

local stage, session_dir, plugin_name, out_dir = arg[1], arg[2], arg[3], arg[4]
local SESSION = "render"
local TRACK = "Echo"
local CLICK = "Quelta Test Click"
local EXPORT_PRESET = "0f6b2a52-7c1e-4d8b-9a55-3e1f4c2d9b71"
local MIX, DLYTIME, FBCK = 1.0, 0.03125, 0.0
local DELAY_S = 3.2 * DLYTIME -- DlyTime spans 0 to 3200 ms
local CLICK_S, CLICK_LEVEL, RENDER_S = 0.5, 0.5, 2.0

local function fail (msg) error ("FAIL: " .. msg, 0) end
local function ok (msg) print ("ok: " .. msg) end
local function check (cond, msg) if cond then ok (msg) else fail (msg) end end

local function start_engine ()
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	if not backend or backend:isnil () then fail ("the \"None (Dummy)\" backend is not available") end
end

-- The plug-in's parameter numbers by the names it reports to the host.
local function parameter_numbers (plugin)
	local numbers = {}
	for i = 0, plugin:parameter_count () - 1 do
		numbers[plugin:parameter_label (i)] = i
	end
	for _, name in ipairs ({ "Mix", "DlyTime", "Fbck" }) do
		if not numbers[name] then fail ("the plug-in reports no parameter \"" .. name .. "\"") end
	end
	return numbers
end

local function plugin_value (insert, number)
	local value = ARDOUR.LuaAPI.get_plugin_insert_param (insert, number, true)
	return value
end

local function expect_settings (insert, numbers, when)
	for _, s in ipairs ({ { "Mix", MIX }, { "DlyTime", DLYTIME }, { "Fbck", FBCK } }) do
		local got = plugin_value (insert, numbers[s[1]])
		check (math.abs (got - s[2]) < 1e-6,
			string.format ("%s: the plug-in reports %s = %.6f (want %.6f)", when, s[1], got, s[2]))
	end
end

local function find_insert (route, name)
	local i = 0
	while true do
		local proc = route:nth_plugin (i)
		if proc:isnil () then return nil, nil end
		if proc:to_insert ():plugin (0):name () == name then return proc, i end
		i = i + 1
	end
end

local function build ()
	start_engine ()
	if not create_session (session_dir, SESSION, 48000) then fail ("could not create a session in " .. session_dir) end
	local rate = Session:nominal_sample_rate ()

	local tracks = Session:new_audio_track (2, 2, nil, 1, TRACK, -1, ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then fail ("could not add a stereo audio track") end
	local track = tracks:front ()

	local click = ARDOUR.LuaAPI.new_luaproc (Session, CLICK)
	if click:isnil () then fail ("the click generator \"" .. CLICK .. "\" is not in the private scripts folder") end
	track:add_processor_by_index (click, 0, nil, true)
	ARDOUR.LuaAPI.set_processor_param (click, 0, math.floor (CLICK_S * rate))
	ARDOUR.LuaAPI.set_processor_param (click, 1, CLICK_LEVEL)

	local fx = ARDOUR.LuaAPI.new_plugin (Session, plugin_name, ARDOUR.PluginType.LXVST, "")
	if fx:isnil () then fail ("Ardour found no VST plug-in named \"" .. plugin_name .. "\"") end
	ok ("Ardour loads \"" .. plugin_name .. "\" as a VST plug-in")
	if track:add_processor_by_index (fx, 1, nil, true) ~= 0 then fail ("the track refused the plug-in") end
	local _, position = find_insert (track, plugin_name)
	check (position == 1, "the plug-in sits on the track after the click generator")

	local insert = fx:to_insert ()
	local plugin = insert:plugin (0)
	check (insert:natural_input_streams ():n_audio () == 2 and insert:natural_output_streams ():n_audio () == 2,
		"the plug-in takes two inputs and gives two outputs")
	check (plugin:parameter_count () == 36, "the plug-in has 36 parameters (got " .. plugin:parameter_count () .. ")")
	local numbers = parameter_numbers (plugin)

	ARDOUR.LuaAPI.set_plugin_insert_param (insert, numbers["Mix"], MIX)
	ARDOUR.LuaAPI.set_plugin_insert_param (insert, numbers["DlyTime"], DLYTIME)
	ARDOUR.LuaAPI.set_plugin_insert_param (insert, numbers["Fbck"], FBCK)
	expect_settings (insert, numbers, "after setting")

	-- Let the running engine put a few blocks through the plug-in before saving.
	ARDOUR.LuaAPI.usleep (200000)
	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("could not save the session") end
	ok ("session saved")
	close_session ()
	ok ("session with the plug-in closed")
end

-- Reads a 32-bit float WAV: frame rate, channel count and one array per channel.
local function read_wav (path)
	local f = io.open (path, "rb")
	if not f then fail ("the export wrote no file " .. path) end
	local data = f:read ("a")
	f:close ()
	if #data < 12 or data:sub (1, 4) ~= "RIFF" or data:sub (9, 12) ~= "WAVE" then fail (path .. " is no WAV file") end
	local pos, rate, channels, bits, tag, first, bytes = 13
	while pos + 8 <= #data + 1 do
		local id, size = data:sub (pos, pos + 3), string.unpack ("<I4", data, pos + 4)
		if id == "fmt " then
			tag, channels, rate = string.unpack ("<I2I2I4", data, pos + 8)
			bits = string.unpack ("<I2", data, pos + 22)
		elseif id == "data" then
			first, bytes = pos + 8, math.min (size, #data - pos - 7)
		end
		pos = pos + 8 + size + (size % 2)
	end
	if not rate or not first or bits ~= 32 or (tag ~= 3 and tag ~= 0xFFFE) or channels < 1 then
		fail (path .. " is not a 32-bit float WAV")
	end
	local frames = bytes // (4 * channels)
	local chans = {}
	for c = 1, channels do chans[c] = {} end
	local off = first
	for i = 1, frames do
		for c = 1, channels do
			chans[c][i], off = string.unpack ("<f", data, off)
		end
	end
	return rate, chans, frames
end

local function energy (samples, from, to)
	local e = 0
	for i = math.max (from, 1), math.min (to, #samples) do e = e + samples[i] * samples[i] end
	return e
end

local function analyse (path, rate)
	local file_rate, chans, frames = read_wav (path)
	check (file_rate == rate, string.format ("the export runs at the session rate (%d Hz)", file_rate))
	check (#chans == 2, "the export has two channels (got " .. #chans .. ")")
	check (math.abs (frames - RENDER_S * rate) <= rate // 100,
		string.format ("the export is %.3f s long", frames / rate))

	local peak = 0
	for c = 1, 2 do
		for i = 1, frames do
			local v = chans[c][i]
			if v ~= v or v == math.huge or v == -math.huge then
				fail (string.format ("non-finite sample %s in channel %d at frame %d", tostring (v), c, i - 1))
			end
			peak = math.max (peak, math.abs (v))
		end
	end
	ok ("every rendered sample is finite")
	check (peak > 0.05 and peak < 4.0, string.format ("the render is not silent and not blown up (peak %.4f)", peak))

	-- Frame numbers are 1-based array indices here: timeline sample t is index t + 1.
	local click = math.floor (CLICK_S * rate) + 1
	local echo = click + math.floor (DELAY_S * rate + 0.5)
	local ms = rate // 1000
	local total, in_window, weighted = 0, 0, 0
	for c = 1, 2 do
		local s = chans[c]
		local e_all = energy (s, 1, frames)
		local e_echo = energy (s, echo - ms, echo + 5 * ms)
		local e_dry = energy (s, click - 5 * ms, click + 5 * ms)
		local e_after = energy (s, echo + 10 * ms, frames)
		check (e_echo > 1e-3, string.format ("channel %d: an echo arrives %.0f ms after the click", c, DELAY_S * 1000))
		check (e_echo >= 0.99 * e_all, string.format ("channel %d: %.4f%% of the energy lies in the echo", c, 100 * e_echo / e_all))
		check (e_dry < 1e-4 * e_echo, string.format ("channel %d: no dry click with Mix 1.0 (%.3g of the echo)", c, e_dry / e_echo))
		check (e_after < 1e-4 * e_echo, string.format ("channel %d: no second repeat with Fbck 0 (%.3g of the echo)", c, e_after / e_echo))
		for i = echo - ms, echo + 5 * ms do weighted = weighted + (i - click) * s[i] * s[i] end
		total, in_window = total + e_all, in_window + e_echo
	end
	local delay_ms = 1000 * weighted / in_window / rate
	check (math.abs (delay_ms - DELAY_S * 1000) < 1.0,
		string.format ("the echo's energy centre lies %.3f ms after the click (set %.0f ms)", delay_ms, DELAY_S * 1000))
end

local function render ()
	start_engine ()
	if not load_session (session_dir, SESSION) then fail ("could not reopen the session in " .. session_dir) end
	local rate = Session:nominal_sample_rate ()
	local track = Session:route_by_name (TRACK)
	if track:isnil () then fail ("the reopened session has no track \"" .. TRACK .. "\"") end
	local fx = find_insert (track, plugin_name)
	if not fx then fail ("the reopened session lost the plug-in") end
	if not find_insert (track, CLICK) then fail ("the reopened session lost the click generator") end
	local insert = fx:to_insert ()
	expect_settings (insert, parameter_numbers (insert:plugin (0)), "after reopening the session")

	local export = Session:simple_export ()
	export:set_name ("render")
	export:set_folder (out_dir)
	export:set_range (0, math.floor (RENDER_S * rate))
	if not export:set_preset (EXPORT_PRESET) then fail ("the private export preset was not found") end
	if not export:check_outputs () then fail ("the master bus has no outputs to export") end
	if not export:run_export () then fail ("the export failed") end
	ok (string.format ("exported %.1f s of the master bus", RENDER_S))

	analyse (out_dir .. "/render.wav", rate)
	print ("RESULT: pass")
	io.stdout:flush ()
	-- Ardour 7.3 can abort while it tears down a session that has used its
	-- simple export (a double free in its own list of export formats), with or
	-- without this plug-in. The build stage closes a session holding the
	-- plug-in normally; here the process leaves without that teardown, once
	-- the engine has stopped: process threads still running while exit()
	-- destroys the host's tempo map crash inside the host's time callback.
	AudioEngine:stop (false)
	os.exit (0)
end

if stage == "build" then
	build ()
elseif stage == "render" then
	render ()
else
	fail ("unknown stage " .. tostring (stage))
end
