-- Loads a saved session and lets another process of the field edit its Astrel instances, one
-- change at a time, through files in a handshake folder: after each change it notes whether
-- Ardour took the session for modified, saves, and notes whether it stays unmodified. Run by
-- ardour7-lua with the environment that ardour_session_test.py gives it.

dofile (os.getenv ("ASTREL_LUA_DIR") .. "/session_common.lua")

local folder = env ("ASTREL_SESSION_FOLDER")
local name = env ("ASTREL_SESSION_NAME")
local handshake = env ("ASTREL_HANDSHAKE_DIR")
local steps = tonumber (env ("ASTREL_EDIT_STEPS"))

local function tell (file, text)
    local path = handshake .. "/" .. file
    local out = assert (io.open (path .. ".part", "w"))
    out:write (text)
    out:close ()
    assert (os.rename (path .. ".part", path))
end

local function waitFor (file, seconds)
    for _ = 1, seconds * 10 do
        local found = io.open (handshake .. "/" .. file, "r")
        if found then
            found:close ()
            return true
        end
        ARDOUR.LuaAPI.usleep (100000)
    end
    return false
end

local function state (session)
    return session:dirty () and "modified" or "unmodified"
end

-- Polls for a while: the plug-ins apply a change on their next tick, and an LV2 reports it from
-- its next run.
local function becomesModified (session, seconds)
    for _ = 1, seconds * 10 do
        if session:dirty () then
            return true
        end
        ARDOUR.LuaAPI.usleep (100000)
    end
    return false
end

startDummyEngine ()

local session = load_session (folder, name)
assert (session, "the session did not load")
print ("ASTREL loaded")

-- The engine runs with the transport stopped, as when a user works between takes.
ARDOUR.LuaAPI.usleep (1500000)
tell ("loaded", state (session))

for step = 1, steps do
    assert (waitFor ("changed-" .. step, 120), "no change " .. step .. " came")
    local modified = becomesModified (session, 5) and "modified" or "unmodified"
    assert (session:save_state ("", false, false, false, false, false) == 0, "save failed")
    ARDOUR.LuaAPI.usleep (1000000)
    tell ("step-" .. step, modified .. " " .. state (session))
end

close_session ()
print ("ASTREL edited")
