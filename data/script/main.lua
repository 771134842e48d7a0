-- The game script. main runs as a coroutine that the script host resumes
-- once per frame; coroutine.yield() ends the script's work for this frame.
--
-- At boot the owner settings are applied, the game resources are prepared
-- (fighter event and command tables, collision parameters, the base sound
-- banks) and the fighters' palettes are loaded. The screen then fades in on
-- the title: the colour ramps of basic_scene, which the scene configuration
-- (scene_config.lua) has already started, with the background music, whose
-- part switches every few seconds. The first user to confirm becomes the
-- primary user and starts the battle: the brawler (fighter 00) on side 0
-- and the kicker (fighter 01) on side 1, side 0 played with the first
-- device and side 1 with the second (the keyboard and the pads in the input
-- root's order). Cancel (Escape) on the primary user's input leaves the
-- battle for the title again.

local FRAMES_PER_PATTERN = 300 -- five seconds at 60 frames per second: one music part
local FADE_IN_FRAMES = 30
-- A resource that the demo data lacks never becomes ready; the scenes then
-- start after this many frames anyway.
local MAX_PREPARE_FRAMES = 180

-- The saved owner settings (volumes, coin slots, free play) are read and
-- pushed into the program before anything plays. With automatic saving off
-- nothing is read and the defaults apply.
local function load_owner_settings()
  TARN.OwnerSettingLoad()
  while not TARN.OwnerSettingIsReady() do
    coroutine.yield()
  end
  TARN.ApplyOwnerSetting()
end

local function prepare_game_resources()
  TARN.GameResourcesPrepare()
  TARN.PlayerClutPrepare()
  for _ = 1, MAX_PREPARE_FRAMES do
    if TARN.GameResourcesIsReady() and TARN.PlayerClutIsReady() then
      return
    end
    coroutine.yield()
  end
end

-- Global so that the headless tests can start the battle as a confirm does.
function start_battle()
  AnimTest.SetAvatar(0, 0)
  AnimTest.SetAvatar(1, 1)
  Battle.SetPlayerInputOperation(0, 0)
  Battle.SetPlayerInputOperation(1, 1)
  TARN.SetSceneMode("versus")
  SceneConfig.battle_scene.Start()
end

local function leave_battle()
  SceneConfig.battle_scene.Dispose()
  TARN.SetSceneMode("title")
end

-- The slot of the first user who pressed confirm this frame, or nil.
local function confirming_user()
  for slot = 0, TARN.GetNodeCount() do
    if TARN.UserOperation("ok", slot) then
      return slot
    end
  end
  return nil
end

-- One frame of the title or the battle.
local function step_scene()
  if TARN.IsSceneMode("versus") then
    if TARN.PrimaryUserOperation("cancel") then
      leave_battle()
    end
    return
  end
  local user = confirming_user()
  if user then
    TARN.SetPrimaryUserID(user)
    start_battle()
  end
end

local function play_music(part)
  Wwise.Switch("music", part)
  Wwise.PostEvent("bgm_stop")
  Wwise.PostEvent("bgm_start")
end

function main()
  TARN.FadeOut()
  load_owner_settings()
  prepare_game_resources()
  TARN.SetSceneMode("title")
  TARN.FadeIn(FADE_IN_FRAMES)
  local part = "part_a"
  play_music(part)
  local frame = 0
  while true do
    step_scene()
    coroutine.yield()
    frame = frame + 1
    if frame % FRAMES_PER_PATTERN == 0 then
      part = part == "part_a" and "part_b" or "part_a"
      play_music(part)
    end
  end
end
