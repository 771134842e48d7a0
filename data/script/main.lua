-- The game script. main runs as a coroutine that the script host resumes
-- once per frame; coroutine.yield() ends the script's work for this frame.
--
-- At boot the owner settings are applied, the player's progress is read
-- (each finished match adds one use of both fighters to it and saves it as
-- "TARN/progress.bin" in the user folder), the game resources are prepared
-- (fighter event and command tables, collision parameters, the base sound
-- banks) and the fighters' palettes are loaded, and the system font movie
-- is installed for the movies and the screen texts. The boot movie plays (a
-- confirm skips it), and the screen then fades in on the title: the title
-- movie (title_scene, ui/title.gfx) over the colour ramps of basic_scene,
-- which the scene configuration (scene_config.lua) has already started,
-- with the background music, whose part switches every few
-- seconds; the movie goes while a match runs. The first user to confirm becomes the
-- primary user and starts a versus match: the brawler (fighter 00) on side
-- 0, played with the first device, against the kicker (fighter 01) on side
-- 1 (the keyboard and the pads in the input root's order). Escape on the
-- primary user's keyboard leaves the match for the title again; no battle
-- button leaves it. A blinking press-start text shows on the title until a
-- user confirms; during a match the sides' state texts (scores, champion,
-- challenger) go to the battle display.
--
-- A match: side 1 is the computer unless the second device confirms within
-- the first three seconds; then two timed rounds won take the match (at
-- most five rounds; a double knock-out or equal health at the time-over
-- counts for neither side), and the next match begins. The match runs as a
-- coroutine of its own, which the title loop resumes once per frame and
-- drops when the player leaves. Each round start, knock-out, time-over and
-- match winner writes one line to the debug log. Rounds last the owner's
-- round time; the rounds' ends, the time-overs and each match's length go
-- into the operator's bookkeeping.
--
-- In a synchronised online match both sides are players, and the match is
-- re-simulated after every late input: the battle rolls back, the script
-- does not, and it is resumed once more for each re-simulated frame. So
-- there it counts its waits by the synchroniser's frame rather than by its
-- resumes, and it takes the round's steps only from the queries that answer
-- alike in every simulation of a frame: a knock-out once both peers have
-- confirmed it (FighterIsDead) and the time-over inside the round's own
-- count-down window (RoundTimeCountDown, RoundTimeIsOver).

local FRAMES_PER_PATTERN = 300 -- five seconds at 60 frames per second: one music part
local FADE_IN_FRAMES = 30
-- A resource that the demo data lacks never becomes ready; the scenes then
-- start after this many frames anyway.
local MAX_PREPARE_FRAMES = 180

-- The match: characters and colours of the two sides, and its pacing in
-- frames.
local MATCH_CHARACTERS = { [0] = 0, [1] = 1 }
local CHALLENGE_FRAMES = 180 -- the second device may take side 1 this long
local ROUND_CALL_FRAMES = 60 -- from the round call to the fight
local ROUND_END_FRAMES = 150 -- the winner's pose and zoom before the next round
local MATCH_END_FRAMES = 180 -- the match winner's call before the next match
local ROUNDS_TO_WIN = 2
local MAX_ROUNDS = 5

-- The operator's bookkeeping: each round's end is counted by who played
-- side 1 (0 a player, 1 the computer) and by how it ended; time-overs are
-- counted by the same player kind, and each match is timed as "vsHuman" or
-- "vsCpu".
local BOOK_HUMAN = 0
local BOOK_CPU = 1
local END_KO = 1
local END_DOUBLE_KO = 2
local END_TIME_OVER = 3
local END_TIME_OVER_EVEN = 4

local function log(format, ...)
  GameDebug.Log(string.format(format, ...))
end

-- The frame the synchroniser simulates in a synchronised match, else nil.
local function sync_frame()
  local frame = Battle.DebugGetSyncFrame()
  if frame < 0 then
    return nil
  end
  return frame
end

local function wait_frames(count)
  local start = sync_frame()
  if start then
    repeat
      coroutine.yield()
    until sync_frame() == nil or sync_frame() >= start + count
    return
  end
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

-- The player's progress is read before anything plays. With automatic
-- saving off, a missing file or a failed read the record keeps its
-- defaults.
local function load_progress()
  TARN.GameProgressLoad()
  while not TARN.GameProgressIsReady() do
    coroutine.yield()
  end
  TARN.SetGameProgressData()
end

-- A finished match counts one local use of each side's fighter, and the
-- progress is saved at once. The save is written when the storage takes
-- it; its buffer is released once the match's end call is over.
local function save_match_progress()
  for side = 0, 1 do
    GameProgress.IncrementLocalUsedCharacter(MATCH_CHARACTERS[side])
  end
  TARN.GameProgressSave()
end

-- The system font movie: its fonts serve every movie and the screen texts,
-- whose menu font "$SystemMenuFont" is its regular face, as are the front
-- panel's fonts ("$matis" for the side states, "$font_message" for the score
-- texts, "$CreditFont" for the credits) and the movie captions'
-- ("$font_movie"). It loads while the game resources are prepared.
local SYSTEM_FONT = "ui/font/font_system.gfx"

local function install_system_font()
  for _ = 1, MAX_PREPARE_FRAMES do
    if GFX.FontIsReady() then
      break
    end
    coroutine.yield()
  end
  for _, name in ipairs({ "$SystemMenuFont", "$matis", "$font_message", "$CreditFont", "$font_movie" }) do
    GFX.MapFont(name, "TarnSans")
  end
  GFX.SetTextDrawFont(SYSTEM_FONT)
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

-- Both sides' users and teams of one member each. InitializeArcadeGame
-- makes every side with a device "playing"; side 1 waits as "ready" until
-- its player confirms.
local function set_up_match()
  Battle.InitializeArcadeGame(0, 1)
  if Battle.IsHuman(1) then
    Battle.GameState(1, "ready")
  end
  for side = 0, 1 do
    Battle.TeamAppendMember(side, MATCH_CHARACTERS[side], side)
    Battle.TeamRestoreRetiredMember(side, 0)
  end
end

-- The battle scene with the teams' front members, once it runs; rounds
-- last the owner's round time.
local function start_battle_scene(round_time)
  Battle.InitializeRound(round_time)
  SceneConfig.battle_scene.Start()
  while not SceneConfig.battle_scene.IsRunning() do
    coroutine.yield()
  end
end

-- True when the second device confirms within the challenge time; side 1
-- is then "playing" for the match.
local function take_challenger()
  for _ = 1, CHALLENGE_FRAMES do
    if Battle.Operation(1, "ok") then
      Battle.GameState(1, "playing")
      return true
    end
    coroutine.yield()
  end
  return false
end

-- Both fighters back on their start marks, facing each other, with full
-- health. The first round's fighters are new and stand there already.
local function place_fighters()
  local distance = GameParams.Player.distance_round_start
  Battle.SetFighterPosition(0, -distance, false)
  Battle.SetFighterPosition(1, distance, true)
  TARN.CameraZeroReset()
  for side = 0, 1 do
    Battle.FighterFullRecoverHealth(side)
  end
end

-- The winning side of a round that ended, or nil when neither side won;
-- the round's end is counted for the player kind.
local function round_winner(round, kind)
  if Battle.FighterIsDead() then
    local dead0, dead1 = Battle.FighterIsDead(0), Battle.FighterIsDead(1)
    if dead0 and dead1 then
      log("round %d: double KO", round)
      BookKeeping.SetEndRound(kind, END_DOUBLE_KO)
      return nil
    end
    local winner = dead0 and 1 or 0
    log("round %d: KO, side %d wins", round, winner)
    BookKeeping.SetEndRound(kind, END_KO)
    return winner
  end
  BookKeeping.SetTimeUp(kind)
  -- FighterCompareHealth gives 1 for the side with less health.
  local less0 = Battle.FighterCompareHealth()
  if less0 == nil then
    log("round %d: time over, equal health", round)
    BookKeeping.SetEndRound(kind, END_TIME_OVER_EVEN)
    return nil
  end
  local winner = less0 == 1 and 1 or 0
  log("round %d: time over, side %d wins", round, winner)
  BookKeeping.SetEndRound(kind, END_TIME_OVER)
  return winner
end

-- One round from the call to the winner's pose; the winning side or nil.
-- A synchronised match's first round was set up with its stage.
local function play_round(round, round_time, kind)
  if round > 1 or not sync_frame() then
    Battle.InitializeRound(round_time)
  end
  if round > 1 then
    Battle.RoundIncrement()
    place_fighters()
  end
  log("round %d starts", round)
  TARN.UIEvent("eventRoundCall", round)
  Battle.NotifyAudienceEvent("fight_call")
  wait_frames(ROUND_CALL_FRAMES)
  TARN.UIEvent("eventFightCall")
  Battle.FighterOperationLock(false)
  Battle.RoundTimeCountDown(true)
  repeat
    coroutine.yield()
  until Battle.FighterIsDead() or (Battle.RoundTimeCountDown() and Battle.RoundTimeIsOver())
  Battle.FighterOperationLock(true)
  Battle.RoundTimeCountDown(false)
  Battle.NotifyAudienceEvent("ko_call")
  TARN.UIEvent(Battle.FighterIsDead() and "eventKoCall" or "eventTimeOver")
  local winner = round_winner(round, kind)
  if winner then
    TARN.UIEvent("eventRoundWinner", winner)
    Battle.FighterVictoryPause(winner)
    Battle.FighterLosePause(1 - winner)
    Battle.VictoryCameraZoom(winner)
  end
  wait_frames(ROUND_END_FRAMES)
  return winner
end

-- A synchronised match: side 1 is the peer, a player, and the stage and the
-- first round are set up before the battle scene runs, since the battle is
-- rolled back only while its scene runs and the script's set-up is never
-- simulated again.
local function start_synchronised_match(round_time)
  Battle.GameState(1, "playing")
  Battle.InitializeStage()
  start_battle_scene(round_time)
end

-- A match left with Escape keeps its timer running until the next match
-- starts it again: an unfinished match is not timed.
local function play_match()
  local round_time = OwnerSetting.BattleRoundTime()
  local kind = BOOK_HUMAN
  set_up_match()
  if sync_frame() then
    start_synchronised_match(round_time)
  else
    start_battle_scene(round_time)
    if take_challenger() then
      Battle.InitializeStage()
    else
      Battle.InitializeStage(1)
      kind = BOOK_CPU
    end
  end
  local timer = kind == BOOK_HUMAN and "vsHuman" or "vsCpu"
  BookKeeping.StartTime(timer)
  local wins = { [0] = 0, [1] = 0 }
  local round = 1
  while wins[0] < ROUNDS_TO_WIN and wins[1] < ROUNDS_TO_WIN and round <= MAX_ROUNDS do
    local winner = play_round(round, round_time, kind)
    if winner then
      wins[winner] = wins[winner] + 1
    end
    round = round + 1
  end
  BookKeeping.EndTime(timer)
  Battle.NotifyAudienceEvent("winner_call")
  if wins[0] == wins[1] then
    log("match drawn %d-%d", wins[0], wins[1])
  else
    local winner = wins[0] > wins[1] and 0 or 1
    log("match to side %d, %d-%d", winner, wins[winner], wins[1 - winner])
    TARN.UIEvent("eventMatchWinner", winner)
  end
  save_match_progress()
  wait_frames(MATCH_END_FRAMES)
  TARN.GameProgressClearDataBuffer()
end

local function play_matches()
  while true do
    play_match()
    SceneConfig.battle_scene.Dispose()
    while not SceneConfig.battle_scene.IsDisposed() do
      coroutine.yield()
    end
  end
end

-- The running matches, resumed once per frame while on the battle.
local matches = nil

-- Global so that the headless tests can start the match as a confirm does.
function start_battle()
  SceneConfig.title_scene.Dispose()
  TARN.PressStartIndicate(false)
  TARN.SetSceneMode("versus")
  -- The sides' state texts (scores, champion, challenger) go to the battle
  -- display while the match runs.
  TARN.CoinVisibleMode(true)
  matches = coroutine.create(play_matches)
end

local function leave_battle()
  matches = nil
  SceneConfig.battle_scene.Dispose()
  Battle.FighterOperationLock(true)
  Battle.RoundTimeCountDown(false)
  TARN.CoinVisibleMode(false)
  SceneConfig.title_scene.Start()
  TARN.SetSceneMode("title")
  TARN.PressStartIndicate(true)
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

-- An error inside the match ends the game script as any other would, with
-- the match's traceback.
local function resume_matches()
  local ok, message = coroutine.resume(matches)
  if not ok then
    error(debug.traceback(matches, message), 0)
  end
end

-- Whether the primary user holds Escape. The heavy kick alone carries
-- "cancel" too (the menus' confirm rule), but Escape's word is the only one
-- with "cancel" and "KEYBOARD_ESCAPE" together: that bit is also the light
-- kick's, which rules "cancel" out.
local function escape_held()
  return TARN.PrimaryUserOperation("cancel", true) and TARN.PrimaryUserOperation("KEYBOARD_ESCAPE", true)
end

-- Whether Escape was held in the previous frame, so that the match leaves
-- on its press, whatever the battle buttons held along with it.
local escape_was_held = false

-- One frame of the title or the match.
local function step_scene()
  local escape = escape_held()
  local escape_pressed = escape and not escape_was_held
  escape_was_held = escape
  if TARN.IsSceneMode("versus") then
    if escape_pressed then
      leave_battle()
    elseif matches then
      resume_matches()
    end
    return
  end
  local user = confirming_user()
  if user then
    TARN.SetPrimaryUserID(user)
    start_battle()
  end
end

-- The boot movie (video/demo.wmv, with the captions of the owner's
-- language) before the title; a confirm skips it. Without movies ("-v") or
-- without its file the movie is not good, and the title comes at once.
local BOOT_MOVIE = "demo"

local function play_boot_movie()
  Video.SetName(BOOT_MOVIE)
  SceneConfig.movie_scene.Start()
  while not SceneConfig.movie_scene.IsRunning() do
    coroutine.yield()
  end
  if Video.IsGood() then
    TARN.FadeIn(FADE_IN_FRAMES)
    while not Video.IsEnd() and not confirming_user() do
      coroutine.yield()
    end
    TARN.FadeOut()
  end
  SceneConfig.movie_scene.Dispose()
  while not SceneConfig.movie_scene.IsDisposed() do
    coroutine.yield()
  end
end

local function play_music(part)
  Wwise.Switch("music", part)
  Wwise.PostEvent("bgm_stop")
  Wwise.PostEvent("bgm_start")
end

function main()
  -- The fade pane over every scene, black until the title fades in.
  SceneConfig.fade_scene.Start()
  TARN.FadeOut()
  GFX.FontLoad(SYSTEM_FONT)
  load_owner_settings()
  load_progress()
  prepare_game_resources()
  install_system_font()
  play_boot_movie()
  SceneConfig.title_scene.Start()
  TARN.SetSceneMode("title")
  -- The blinking press-start text stays until the first user confirms.
  TARN.PressStartIndicate(true)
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
