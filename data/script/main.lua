-- The game script. main runs as a coroutine that the script host resumes
-- once per frame; coroutine.yield() ends the script's work for this frame.
--
-- At boot the game resources are prepared (fighter event and command
-- tables, collision parameters, the base sound banks) and the fighters'
-- palettes are loaded; the scenes start once they are ready. The screen fades in from black and the background
-- music starts. The scene configuration (scene_config.lua) has already
-- started basic_scene, the colour ramps. Every few seconds the grid scene
-- is laid over it, then disposed again, and the music switches part.

local FRAMES_PER_PATTERN = 300 -- five seconds at 60 frames per second
local FADE_IN_FRAMES = 30
-- A resource that the demo data lacks never becomes ready; the scenes then
-- start after this many frames anyway.
local MAX_PREPARE_FRAMES = 180

local function wait_frames(count)
  for _ = 1, count do
    coroutine.yield()
  end
end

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

local function play_music(part)
  Wwise.Switch("music", part)
  Wwise.PostEvent("bgm_stop")
  Wwise.PostEvent("bgm_start")
end

function main()
  TARN.FadeOut()
  load_owner_settings()
  prepare_game_resources()
  TARN.FadeIn(FADE_IN_FRAMES)
  play_music("part_a")
  local grid = SceneConfig.grid_scene
  while true do
    wait_frames(FRAMES_PER_PATTERN)
    grid.Start()
    play_music("part_b")
    wait_frames(FRAMES_PER_PATTERN)
    grid.Dispose()
    play_music("part_a")
  end
end
