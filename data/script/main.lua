-- The game script. main runs as a coroutine that the script host resumes
-- once per frame; coroutine.yield() ends the script's work for this frame.
--
-- The scene configuration (scene_config.lua) has already started
-- basic_scene, the colour ramps. Every few seconds the grid scene is laid
-- over it, then disposed again.

local FRAMES_PER_PATTERN = 300 -- five seconds at 60 frames per second

local function wait_frames(count)
  for _ = 1, count do
    coroutine.yield()
  end
end

function main()
  local grid = SceneConfig.grid_scene
  while true do
    wait_frames(FRAMES_PER_PATTERN)
    grid.Start()
    wait_frames(FRAMES_PER_PATTERN)
    grid.Dispose()
  end
end
