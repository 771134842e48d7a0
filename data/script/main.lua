-- The game script. main runs as a coroutine that the script host resumes
-- once per frame; coroutine.yield() ends the script's work for this frame.
--
-- At boot the game resources are prepared (fighter event and command
-- tables, collision parameters, the base sound banks); the scenes start
-- once they are ready. The battle starts with the brawler (fighter 00) on
-- side 0 and the kicker (fighter 01) on side 1, side 0 played with the
-- first device and side 1 with the second (the keyboard and the pads in the
-- input root's order). The screen fades in from black and the background
-- music starts; every few seconds the music switches part. The scene
-- configuration (scene_config.lua) has already started basic_scene, the
-- colour ramps, which stay behind the fighters until there is a stage.

local FRAMES_PER_PATTERN = 300 -- five seconds at 60 frames per second: one music part
local FADE_IN_FRAMES = 30
-- A resource that the demo data lacks never becomes ready; the scenes then
-- start after this many frames anyway.
local MAX_PREPARE_FRAMES = 180

local function wait_frames(count)
  for _ = 1, count do
    coroutine.yield()
  end
end

local function prepare_game_resources()
  TARN.GameResourcesPrepare()
  for _ = 1, MAX_PREPARE_FRAMES do
    if TARN.GameResourcesIsReady() then
      return
    end
    coroutine.yield()
  end
end

local function start_battle()
  AnimTest.SetAvatar(0, 0)
  AnimTest.SetAvatar(1, 1)
  Battle.SetPlayerInputOperation(0, 0)
  Battle.SetPlayerInputOperation(1, 1)
  SceneConfig.battle_scene.Start()
end

local function play_music(part)
  Wwise.Switch("music", part)
  Wwise.PostEvent("bgm_stop")
  Wwise.PostEvent("bgm_start")
end

function main()
  TARN.FadeOut()
  prepare_game_resources()
  start_battle()
  TARN.FadeIn(FADE_IN_FRAMES)
  play_music("part_a")
  while true do
    wait_frames(FRAMES_PER_PATTERN)
    play_music("part_b")
    wait_frames(FRAMES_PER_PATTERN)
    play_music("part_a")
  end
end
