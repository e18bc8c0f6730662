-- Creates a session with stereo tracks, one Astrel on each, rolls, saves and closes it.
-- Run by ardour7-lua; everything it needs comes from the environment (see ardour_session_test.py).

dofile (os.getenv ("ASTREL_LUA_DIR") .. "/session_common.lua")

local folder = env ("ASTREL_SESSION_FOLDER")
local name = env ("ASTREL_SESSION_NAME")
local vst3ClassID = env ("ASTREL_VST3_CLASS_ID")
local lv2URI = env ("ASTREL_LV2_URI")
local vst3Count = tonumber (env ("ASTREL_VST3_COUNT"))
local lv2Count = tonumber (env ("ASTREL_LV2_COUNT"))
local rollSeconds = tonumber (env ("ASTREL_ROLL_SECONDS"))

startDummyEngine ()

local session = create_session (folder, name, 48000)
assert (session, "no session")

-- The Astrel parameters Ardour shows as controls: plug-in parameters for a VST3, LV2 properties
-- (named after their URIs) for an LV2. Keyed by the parameter's id in Astrel.
local astrelParameters = {
    pan = "Pan", ratio = "Depth", sideLowCutHz = "Bass Protect", monoBass = "Mono Bass",
    spotlight = "Spotlight", gainTrimDb = "Gain Trim"
}
local PluginAutomation = ARDOUR.AutomationType.PluginAutomation
local PluginPropertyAutomation = PluginAutomation + 1 -- Ardour 7's next type, which Lua does not name

local function findControls (processor, type)
    local automatable = processor:to_automatable ()
    local found = {}
    local kind = type == ARDOUR.PluginType.LV2 and PluginPropertyAutomation or PluginAutomation
    for n = 0, 4095 do
        local control = automatable:automation_control (Evoral.Parameter (kind, 0, n), false)
        if not control:isnil () then
            local controlName = control:name ()
            for id, label in pairs (astrelParameters) do
                if controlName == label or controlName == "property-" .. lv2URI .. ":" .. id then
                    found[id] = control
                end
            end
        end
    end
    return found
end

-- Every parameter but Bypass gets a value of its own on each instance, so that the checker can
-- tell the instances apart and see that nothing fell back to a default.
local function setParameters (processor, type, index)
    local controls = findControls (processor, type)
    local k = 0
    for _, id in ipairs { "pan", "ratio", "sideLowCutHz", "monoBass", "spotlight", "gainTrimDb" } do
        local control = controls[id]
        assert (control, "no control for " .. id)
        k = k + 1
        local fraction = ((index * 7 + k * 5) % 29 + 1) / 31
        if id == "monoBass" then
            fraction = (index % 2 == 0) and 1 or 0
        end
        control:set_value (control:lower () + fraction * (control:upper () - control:lower ()),
                           PBD.GroupControlDisposition.NoGroup)
    end
end

local function addTracks (count, type, id, prefix, first)
    for i = 1, count do
        local trackName = prefix .. " " .. i
        local tracks = session:new_audio_track (2, 2, nil, 1, trackName, -1, ARDOUR.TrackMode.Normal, true)
        assert (tracks:size () == 1, "no track " .. trackName)
        local track = tracks:front ()
        -- The track plays what comes in (the Dummy backend's sine), through Astrel.
        track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
        local processor = ARDOUR.LuaAPI.new_plugin (session, id, type, "")
        assert (not processor:isnil (), "Astrel not found for " .. trackName)
        assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "could not add Astrel to " .. trackName)
        setParameters (processor, type, first + i)
    end
end

addTracks (vst3Count, ARDOUR.PluginType.VST3, vst3ClassID, "VST3", 0)
addTracks (lv2Count, ARDOUR.PluginType.LV2, lv2URI, "LV2", vst3Count)

rollFor (session, rollSeconds)
session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (200000)

assert (session:save_state ("", false, false, false, false, false) == 0, "save failed")
saved ()
close_session ()
print ("ASTREL created")
