ardour {
	["type"]    = "dsp",
	name        = "Quelta Test Click",
	category    = "Utility",
	license     = "MIT",
	author      = "Corvane Quelta tests",
	description = [[Replaces its input by silence with one click on every channel at a set timeline sample while the transport rolls.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_params ()
	return {
		{ ["type"] = "input", name = "Position", min = 0, max = 10000000, default = 24000, integer = true, unit = "samples" },
		{ ["type"] = "input", name = "Level", min = 0, max = 1, default = 0.5 },
	}
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local at = math.floor (ctrl[1])
	local start = Session:transport_sample ()
	local hit = Session:transport_rolling () and at >= start and at < start + n_samples
	for c = 1, #outs do
		local o = outs[c]:array ()
		for i = 1, n_samples do o[i] = 0 end
		if hit then o[at - start + 1] = ctrl[2] end
	end
end
