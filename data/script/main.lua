-- The game script. main runs as a coroutine that the script host resumes
-- once per frame; coroutine.yield() ends the script's work for this frame.
--
-- At boot the owner settings are applied, the player's progress is read
-- (each finished match adds one use of both fighters to it and saves it as
-- "TARN/progress.bin" in the user folder), the game resources are prepared
-- (fighter event and command tables, collision parameters, the base sound
-- banks) and the fighters' palettes are loaded, the menus' item table
-- (GFX.menu_items) and the portraits (ui/img_face.gfx) are loaded, and the
-- system font movie is installed for the movies and the screen texts. The
-- boot movie plays (a confirm skips it), then the logo movie (logo_scene),
-- which plays once and holds its last frame (a confirm fast-forwards it).
--
-- The front end then goes round: the title (title_scene, ui/title.gfx, with
-- its own prompt, and the background music, whose part switches every few
-- seconds) until a user confirms and becomes the primary user; the mode select over it
-- (mode_select_scene: the entries of mode_select_entries, versus the
-- computer, versus a second player, records, colour, training and exit);
-- the character select (select_scene) of the two demo fighters and their
-- colours; the match, with the primary user's device on side 0 and the
-- computer or the other device on side 1; and the result screen
-- (result_scene) with the
-- winner's members, score parts, total and rank, back to the title; two
-- matches won in a row against the computer end with the congratulations
-- screen (congratulations_scene) after the results. Scenes
-- change through black (TARN.FadeOut, TARN.FadeIn). Escape on the primary
-- user's keyboard leaves a match for the title; no battle button leaves it.
--
-- The game tells the movies what happens by UI events; the mode select and
-- the result screen report back through their "control" tables
-- (SceneConfig.mode_select_control, SceneConfig.result_control), which
-- their node scripts fill. On the character select the script owns the
-- cursors and the choices, read from the user operations in its own
-- frames, and only tells the movie.
--
-- A match: the owner's number of timed rounds won take it (at most twice
-- that and one more rounds; a double
-- knock-out or equal health at the time-over counts for neither side).
-- The match runs as a coroutine of its own, which the front end resumes
-- once per frame and drops when the player leaves. Each round start,
-- knock-out, time-over and match winner writes one line to the debug log.
-- Rounds last the owner's round time; the rounds' ends, the time-overs and
-- each match's length go into the operator's bookkeeping.
--
-- In a synchronised online match both sides are players, and the match is
-- re-simulated after every late input: the battle rolls back, the script
-- does not, and it is resumed once more for each re-simulated frame. So
-- there it counts its waits by the synchroniser's frame rather than by its
-- resumes, and it takes the round's steps only from the queries that answer
-- alike in every simulation of a frame: a knock-out (FighterIsDead) and the
-- time-over (RoundTimeCountDown, RoundTimeIsOver), which answer a fixed
-- number of frames after their cause; the session simulates those frames,
-- and the ends of the script's waits, only with both sides' inputs.

local FRAMES_PER_PATTERN = 300 -- five seconds at 60 frames per second: one music part
local FADE_IN_FRAMES = 30
-- A resource that the demo data lacks never becomes ready; the scenes then
-- start after this many frames anyway.
local MAX_PREPARE_FRAMES = 180

-- The match: the sides' fighters and colours when nobody chose them (a
-- match started without the character select), and its pacing in frames.
local DEFAULT_CHOICES = { [0] = { character = 0, color = 0 }, [1] = { character = 1, color = 1 } }
local ROUND_CALL_FRAMES = 60 -- from the round call to the fight
local ROUND_END_FRAMES = 150 -- the winner's pose and zoom before the next round
local MATCH_END_FRAMES = 180 -- the match winner's call before the next match

-- The round wins that take a match: the owner setting "Round" (1 to 3).
-- Drawn rounds count for neither side, so a match lasts at most twice that
-- and one round more.
local function rounds_to_win()
  local rounds = math.floor(OwnerSetting.Round() or 2)
  if rounds < 1 then
    return 1
  end
  return rounds
end

-- A round's winner earns its health times this, its seconds left times the
-- second, and the third for a round without a hit taken; the result screen
-- shows them with the max-combo part, their total and rank.
local HEALTH_BONUS_RATE = 100
local TIME_BONUS_RATE = 1000
local PERFECT_BONUS = 50000
-- A match won against the computer earns this for each match won against
-- it in a row before (the win streak bonus of the result screen).
local WIN_STREAK_BONUS = 30000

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
    -- What follows the wait writes into the battle: the session simulates
    -- its frame only with both sides' inputs up to it, so the write lands
    -- on the same state on both sides and is never simulated again.
    Battle.SyncBarrier(start + count)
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
local function save_match_progress(choices)
  for side = 0, 1 do
    GameProgress.IncrementLocalUsedCharacter(choices[side].character)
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

-- Both sides' users: side 0 the primary user's device, side 1 the next
-- one. InitializeArcadeGame makes every side with a device "playing"; side
-- 1 waits as "ready" in a match against the computer. The teams are empty
-- until the character select (or add_default_members) fills them.
local function set_up_sides(mode)
  local primary = TARN.GetPrimaryUserID()
  if primary < 0 then
    primary = 0
  end
  Battle.InitializeArcadeGame(primary, primary == 0 and 1 or 0)
  -- The last match's bonuses go: the playing sides', and the computer's,
  -- which earns them as well.
  Battle.BonusScoreClear()
  Battle.BonusScoreClear(1)
  if mode == "vs_player" then
    Battle.GameState(1, "playing")
  elseif Battle.IsHuman(1) then
    Battle.GameState(1, "ready")
  end
end

-- Each side's one member, with the fighter and colour chosen.
local function add_members(choices)
  for side = 0, 1 do
    Battle.TeamAppendMember(side, choices[side].character, choices[side].color)
  end
end

local function restore_members()
  for side = 0, 1 do
    Battle.TeamRestoreRetiredMember(side, 0)
  end
  Battle.InitializeSingleBattleMode()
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
    Battle.IncrementSingleBattleWinCount(winner)
    Battle.WinHealthBonusValue(winner, HEALTH_BONUS_RATE)
    Battle.WinTimeBonusValue(winner, TIME_BONUS_RATE)
    Battle.WinPerfectBonusValue(winner, PERFECT_BONUS)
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

-- One match with the teams filled: "vs_cpu" gives side 1 to the computer,
-- "vs_player" to the second device. Answers the side that won it, or nil
-- for a draw. A match left with Escape keeps its timer running until the
-- next match starts it again: an unfinished match is not timed.
local function play_match(mode, choices)
  local round_time = OwnerSetting.BattleRoundTime()
  local kind = mode == "vs_player" and BOOK_HUMAN or BOOK_CPU
  restore_members()
  if sync_frame() then
    kind = BOOK_HUMAN
    start_synchronised_match(round_time)
  else
    start_battle_scene(round_time)
    if kind == BOOK_HUMAN then
      Battle.InitializeStage()
    else
      Battle.InitializeStage(1)
    end
  end
  -- From the black of the scene before, where there was one.
  if not TARN.FadeIsEnd(true) then
    TARN.FadeIn(FADE_IN_FRAMES)
  end
  local timer = kind == BOOK_HUMAN and "vsHuman" or "vsCpu"
  BookKeeping.StartTime(timer)
  local wins = { [0] = 0, [1] = 0 }
  local round = 1
  local to_win = rounds_to_win()
  while wins[0] < to_win and wins[1] < to_win and round <= 2 * to_win + 1 do
    local winner = play_round(round, round_time, kind)
    if winner then
      wins[winner] = wins[winner] + 1
    end
    round = round + 1
  end
  BookKeeping.EndTime(timer)
  Battle.NotifyAudienceEvent("winner_call")
  local match_winner = nil
  if wins[0] == wins[1] then
    log("match drawn %d-%d", wins[0], wins[1])
  else
    match_winner = wins[0] > wins[1] and 0 or 1
    log("match to side %d, %d-%d", match_winner, wins[match_winner], wins[1 - match_winner])
    TARN.UIEvent("eventMatchWinner", match_winner)
  end
  save_match_progress(choices)
  wait_frames(MATCH_END_FRAMES)
  TARN.GameProgressClearDataBuffer()
  return match_winner
end

-- ---------------------------------------------------------------------------
-- The front end

local FADE_OUT_FRAMES = 20
-- The logo holds its last frame once played; without its movie the front
-- end goes on after this many frames.
local LOGO_MAX_FRAMES = 300
-- The mode select waits this long for its movie's report of a confirmed
-- item before it takes the item under the cursor itself.
local MENU_REPORT_FRAMES = 60
-- The character select's pause once every side has chosen.
local SELECT_DONE_FRAMES = 40
-- The result screen takes a confirm once its movie has shown the scores
-- and the first number of frames went by; after the second it goes back
-- to the title by itself.
local RESULT_MIN_FRAMES = 30
local RESULT_MAX_FRAMES = 900

-- The background music: its part switches every FRAMES_PER_PATTERN frames
-- of the front end.
local music_part = "part_a"
local music_frames = 0

local function play_music(part)
  Wwise.Switch("music", part)
  Wwise.PostEvent("bgm_stop")
  Wwise.PostEvent("bgm_start")
end

-- Ends the front end's work for this frame.
local function next_frame()
  coroutine.yield()
  music_frames = music_frames + 1
  if music_frames % FRAMES_PER_PATTERN == 0 then
    music_part = music_part == "part_a" and "part_b" or "part_a"
    play_music(music_part)
  end
end

-- A scene of the configuration, or nil where it has none (a configuration
-- read without the movie nodes).
local function scene(name)
  return rawget(SceneConfig, name)
end

-- Starts the scene and waits until it runs; false when there is none.
local function start_scene(name)
  local found = scene(name)
  if not found then
    return false
  end
  found.Start()
  while not found.IsRunning() do
    next_frame()
  end
  return true
end

local function dispose_scene(name)
  local found = scene(name)
  if not found then
    return
  end
  found.Dispose()
  while not found.IsDisposed() do
    next_frame()
  end
end

-- Fades the screen to black and waits until it is.
local function fade_out()
  TARN.FadeOut(FADE_OUT_FRAMES)
  while not TARN.FadeIsEnd() do
    next_frame()
  end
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

-- The menus' item table (GFX.menu_items), attached once the renderer has
-- its device, and the fighters' portraits, the exports of this image movie,
-- which load while the game resources are prepared. The front end goes on
-- without them when they do not arrive in time.
local FACE_IMAGES = "ui/img_face.gfx"

local function wait_front_end_data()
  GFX.AttachLuaTable("menu_items", "menu_items.lua")
  for _ = 1, MAX_PREPARE_FRAMES do
    if GFX.IsReadyLuaTable("menu_items") and GFX.ImageResourceIsReady(FACE_IMAGES) then
      return
    end
    coroutine.yield()
  end
end

-- Whether the primary user holds Escape. The heavy kick alone carries
-- "cancel" too (the menus' confirm rule), but Escape's word is the only one
-- with "cancel" and "KEYBOARD_ESCAPE" together: that bit is also the light
-- kick's, which rules "cancel" out.
local function escape_held()
  return TARN.PrimaryUserOperation("cancel", true) and TARN.PrimaryUserOperation("KEYBOARD_ESCAPE", true)
end

-- The match asked for from outside the front end (start_battle), as its
-- mode, or nil.
local requested_battle = nil

-- Global so that the headless tests can start a match on the title as a
-- walk through the menus does: the match against the computer ("vs_cpu",
-- the default) or the second device ("vs_player") with the default
-- fighters. It starts on the title's next frame.
function start_battle(mode)
  requested_battle = mode or "vs_cpu"
  TARN.PressStartIndicate(false)
  TARN.SetSceneMode("versus")
  TARN.CoinVisibleMode(true)
end

-- The logo movie once: it holds its last frame, and then the front end
-- goes on (GFX.IsAnyMovieTerminated); a confirm fast-forwards it.
function run_logo()
  if not start_scene("logo_scene") then
    return
  end
  TARN.FadeIn(FADE_IN_FRAMES)
  local forwarding = false
  for _ = 1, LOGO_MAX_FRAMES do
    if GFX.IsAnyMovieTerminated() then
      break
    end
    if not forwarding and confirming_user() then
      forwarding = true
      TARN.UIEvent("NodeEventSceneFirstForward", true)
    end
    next_frame()
  end
  fade_out()
  dispose_scene("logo_scene")
end

-- The title until a user confirms (who becomes the primary user) or a
-- match is asked for; answers "menu" or "battle".
function run_title()
  local title = scene("title_scene")
  if title and not title.IsRunning() then
    start_scene("title_scene")
  end
  TARN.SetSceneMode("title")
  -- The title movie has its own prompt; the front panel's shows only
  -- where there is no title movie, so that the prompt is there once.
  TARN.PressStartIndicate(title == nil)
  TARN.FadeIn(FADE_IN_FRAMES)
  while true do
    if requested_battle then
      return "battle"
    end
    local user = confirming_user()
    if user then
      TARN.SetPrimaryUserID(user)
      TARN.PressStartIndicate(false)
      return "menu"
    end
    next_frame()
  end
end

-- The text of a menu item: its message in GFX.menu_items, else its own.
local function menu_message(list, id, fallback)
  local items = rawget(GFX, "menu_items")
  for _, item in ipairs(items and items[list] or {}) do
    if item.id == id then
      return item.message
    end
  end
  return fallback or id
end

-- Tells the mode select's movie a notice (a message id) under its items.
local function menu_notice(message)
  TARN.UIEvent("eventMenuNotice", message)
end

-- Forward declarations of the modes the entries run.
local run_versus

-- The mode select's entries in the order shown. Each has the id of its
-- item in GFX.menu_items.MODE_SELECT (which gives its text; `message` when
-- the table has none) and what it runs: run() answers "title" to go back
-- to the title or "menu" to stay in the mode select. Modes are added by
-- appending an entry.
mode_select_entries = {
  { id = "vs_cpu", run = function() return run_versus("vs_cpu") end },
  { id = "vs_player", run = function() return run_versus("vs_player") end },
  { id = "records", run = function() return run_records() end },
  { id = "exit", run = function()
      fade_out()
      TARN.ExitGame()
      while true do
        coroutine.yield()
      end
    end },
}

-- The colour editor ("Colour" in the mode select): the customize figure of
-- the first demo fighter with the parts its sprites really have, each in
-- one of the 31 colour sets of customize/<id>_<part>.png. Up and down
-- choose the part, left and right its set, confirm shows the next of the
-- figure's poses (stance, walk, attacks), cancel goes back to the mode
-- select. The colours are kept in memory for the session only.
local CUSTOMIZE_SETS = 31
local customize_colors = {}

-- Each demo fighter's parts in the editor's order: the message that names
-- it and the palette entries it recolours (a material's light entry up to
-- its darkest shade, as the sprite generator lays them out: the far limbs
-- 4 entries down the material's ramp of 16, a shaded side 6 more, at most
-- to the ramp's last entry), with any single entries after the range.
local function entries(first, last, ...)
  local list = {}
  for index = first, last do
    list[#list + 1] = index
  end
  for _, index in ipairs({ ... }) do
    list[#list + 1] = index
  end
  return list
end
-- The brawler's trousers (131) and hair (140) share the ramp 128 to 143:
-- the shaded side of the far trouser leg lies at 141, among the hair's
-- entries (140 lit, 143 shaded), and belongs to the trousers.
local CUSTOMIZE_PARTS = {
  [0] = {
    { message = "MENU_PART_TOP", entries = entries(242, 255) },
    { message = "MENU_PART_TROUSERS", entries = entries(131, 139, 141) },
    { message = "MENU_PART_HAIR", entries = entries(140, 140, 142, 143) },
    { message = "MENU_PART_BELT", entries = entries(220, 223) },
    { message = "MENU_PART_WRAPS", entries = entries(193, 207) },
  },
  [1] = {
    { message = "MENU_PART_TOP", entries = entries(50, 63) },
    { message = "MENU_PART_TROUSERS", entries = entries(70, 79) },
    { message = "MENU_PART_HAIR", entries = entries(241, 255) },
    { message = "MENU_PART_SASH", entries = entries(113, 127) },
    { message = "MENU_PART_GLOVES", entries = entries(188, 191) },
  },
}
-- The figure's poses in the order confirm shows them (the node's
-- animations 1 to 3).
local CUSTOMIZE_POSES = { "MENU_POSE_STANCE", "MENU_POSE_WALK", "MENU_POSE_ATTACKS" }

-- Tells the palette store which entries each part of the fighters covers.
local function declare_customize_parts()
  TARN.ClearCustomizeMaskPalette()
  for character, parts in pairs(CUSTOMIZE_PARTS) do
    for part, entry in ipairs(parts) do
      for _, index in ipairs(entry.entries) do
        TARN.SetCustomizeMaskPalette(character, part - 1, index)
      end
    end
  end
end

-- Sends the figure the whole list and the selected part (its blink starts
-- anew) and the movie the part's line.
local function send_customize_colors(parts, colors, part)
  TARN.UIEvent("eventCustomClearColor")
  for index = 1, #parts do
    TARN.UIEvent("eventCustomAddColor", colors[index])
  end
  TARN.UIEvent("eventCustomSelectColor", part)
  TARN.UIEvent("eventCustomizePart", parts[part + 1].message, colors[part + 1])
end

local function run_customize()
  local items = rawget(GFX, "menu_items")
  local slots = items and items.CHARACTER_SLOTS or { { character = 0 } }
  local character = slots[1].character
  if not scene("customize_scene") then
    menu_notice("MENU_NOT_YET")
    return "menu"
  end
  local parts = CUSTOMIZE_PARTS[character] or CUSTOMIZE_PARTS[0]
  customize_colors[character] = customize_colors[character] or {}
  local colors = customize_colors[character]
  for index = 1, #parts do
    colors[index] = colors[index] or 0
  end
  declare_customize_parts()
  dispose_scene("mode_select_scene")
  start_scene("customize_scene")
  -- The figure takes side 0's character, then edits in customize mode,
  -- starting from its stance.
  Battle.UICurrentAvatar(0, character)
  TARN.UIEvent("NodeEventCustomizeColorScene", 1)
  TARN.UIEvent("eventCustomResetAnime")
  local pose = 1
  TARN.UIEvent("eventCustomizePose", CUSTOMIZE_POSES[pose])
  local part = 0
  send_customize_colors(parts, colors, part)
  while true do
    next_frame()
    local step = TARN.PrimaryUserOperation("right") and 1 or (TARN.PrimaryUserOperation("left") and -1 or 0)
    if TARN.PrimaryUserOperation("down") then
      part = (part + 1) % #parts
      send_customize_colors(parts, colors, part)
    elseif TARN.PrimaryUserOperation("up") then
      part = (part + #parts - 1) % #parts
      send_customize_colors(parts, colors, part)
    elseif step ~= 0 then
      colors[part + 1] = (colors[part + 1] + step) % CUSTOMIZE_SETS
      send_customize_colors(parts, colors, part)
    elseif TARN.PrimaryUserOperation("ok") then
      TARN.UIEvent("eventCustomChangeAnime")
      pose = pose % #CUSTOMIZE_POSES + 1
      TARN.UIEvent("eventCustomizePose", CUSTOMIZE_POSES[pose])
    elseif TARN.PrimaryUserOperation("cancel") then
      break
    end
  end
  TARN.UIEvent("NodeEventCustomizeColorScene", 0)
  dispose_scene("customize_scene")
  return "menu"
end

-- The colour editor comes before the exit.
table.insert(mode_select_entries, #mode_select_entries,
             { id = "colour", message = "MENU_COLOR_EDIT", run = run_customize })

-- The index (0-based) that the mode select's movie reported as confirmed,
-- "cancel", or nil while it reported nothing.
local function mode_select_report()
  local control = scene("mode_select_control")
  if not control then
    return nil
  end
  if control.cancel then
    control.cancel = nil
    return "cancel"
  end
  local index = control.decide
  control.decide = nil
  return index
end

-- Waits for the movie's report of the confirmed item; the cursor's item
-- when none comes.
local function wait_menu_report(cursor)
  for _ = 1, MENU_REPORT_FRAMES do
    local report = mode_select_report()
    if type(report) == "number" then
      return math.floor(report + 0.5)
    end
    next_frame()
  end
  log("mode select: no report of the confirmed item")
  return cursor
end

-- Starts the mode select's movie unless it runs, and tells it the items
-- and the cursor.
local function open_mode_select(cursor)
  local found = scene("mode_select_scene")
  if not found or found.IsRunning() then
    return
  end
  local control = scene("mode_select_control")
  control.decide = nil
  control.cancel = nil
  start_scene("mode_select_scene")
  for index, entry in ipairs(mode_select_entries) do
    TARN.UIEvent("eventMenuItem", index - 1, menu_message("MODE_SELECT", entry.id, entry.message))
  end
  TARN.UIEvent("eventMenuCursor", cursor)
end

-- The mode select over the title, driven by the primary user: up and down
-- move the cursor, confirm runs the entry under it, cancel goes back to the
-- title. Answers when the front end goes back to the title.
function run_mode_select()
  local cursor = 0
  while true do
    TARN.SetSceneMode("main")
    open_mode_select(cursor)
    next_frame()
    local count = #mode_select_entries
    if TARN.PrimaryUserOperation("up") then
      cursor = (cursor + count - 1) % count
      TARN.UIEvent("eventMenuCursor", cursor)
    elseif TARN.PrimaryUserOperation("down") then
      cursor = (cursor + 1) % count
      TARN.UIEvent("eventMenuCursor", cursor)
    elseif TARN.PrimaryUserOperation("ok") then
      TARN.UIEvent("eventMenuDecide")
      local entry = mode_select_entries[wait_menu_report(cursor) + 1] or mode_select_entries[cursor + 1]
      log("mode select: %s", entry.id)
      if entry.run() ~= "menu" then
        break
      end
    elseif TARN.PrimaryUserOperation("cancel") then
      TARN.UIEvent("eventMenuCancel")
      break
    end
  end
  local found = scene("mode_select_scene")
  if found and found.IsRunning() then
    found.Dispose()
  end
end

-- The character select: each side's player moves a cursor over the fighter
-- slots (left, right) and confirms a fighter, then chooses its colour the
-- same way and confirms it; cancel steps back, and on side 0's fighter it
-- leaves the select. The computer takes the fighter side 0 did not, in a
-- colour of its own. The choices go through the Battle library into the
-- teams. Answers the choices, or nil when the player left.
function run_character_select(mode)
  local items = rawget(GFX, "menu_items")
  local slots = items and items.CHARACTER_SLOTS or { { character = 0 }, { character = 1 } }
  local colors = items and items.COLOR_COUNT or 2
  local users = { [0] = TARN.GetPrimaryUserID(), [1] = TARN.GetPrimaryUserID() == 0 and 1 or 0 }
  local humans = mode == "vs_player" and { 0, 1 } or { 0 }
  local sides = {}
  for side = 0, 1 do
    sides[side] = { slot = side % #slots, color = side, phase = "fighter" }
  end
  if mode ~= "vs_player" then
    sides[1].phase = "computer"
  end

  -- Each side's figure (the scene's GfxCharaSelNode) shows the fighter
  -- under its cursor; the movie's cursor event comes after the avatar
  -- event, so the colour line the avatar event shows is hidden again.
  local function point_figure(side, slot)
    Battle.UICurrentAvatar(side, slots[slot + 1].character)
  end

  TARN.SetSceneMode("main")
  start_scene("select_scene")
  TARN.FadeIn(FADE_IN_FRAMES)
  for side = 0, 1 do
    point_figure(side, sides[side].slot)
    TARN.UIEvent("eventSelectCursor", side, sides[side].slot)
    TARN.UIEvent("NodeEventCharaSelPlayStart", side, 0)
  end
  -- Side 1 says who plays it: the computer (a second player joins through
  -- the mode select's versus entry), or the second player and its keys.
  TARN.UIEvent("eventSelectSideHint", 1, mode == "vs_player" and "MENU_SIDE_JOIN" or "MENU_SIDE_COMPUTER")

  -- Side 1 answers its own device and, once side 0 has chosen (before this
  -- frame), player 1's as well: one player may choose for both sides.
  local side0_chosen = false
  local function pressed(side, action)
    if TARN.UserOperation(action, users[side]) then
      return true
    end
    return side == 1 and side0_chosen and TARN.UserOperation(action, users[0])
  end
  local function step_side(side)
    local state = sides[side]
    local step = pressed(side, "right") and 1 or (pressed(side, "left") and -1 or 0)
    if state.phase == "fighter" then
      if step ~= 0 then
        state.slot = (state.slot + step) % #slots
        point_figure(side, state.slot)
        TARN.UIEvent("eventSelectCursor", side, state.slot)
      elseif pressed(side, "ok") then
        Battle.UICurrentAvatar(side, slots[state.slot + 1].character)
        Battle.UICurrentColorVariation(side, state.color)
        TARN.UIEvent("eventSelectColor", side, state.color)
        state.phase = "color"
      elseif pressed(side, "cancel") and side == 0 then
        return "leave"
      end
    elseif state.phase == "color" then
      if step ~= 0 then
        state.color = (state.color + step) % colors
        Battle.UICurrentColorVariation(side, state.color)
        TARN.UIEvent("eventSelectColor", side, state.color)
      elseif pressed(side, "ok") then
        Battle.TeamAppendMember(side, slots[state.slot + 1].character, state.color)
        TARN.UIEvent("eventSelectDecide", side)
        state.phase = "done"
      elseif pressed(side, "cancel") then
        state.phase = "fighter"
        point_figure(side, state.slot)
        TARN.UIEvent("eventSelectCursor", side, state.slot)
      end
    end
    return nil
  end
  -- The computer's side once side 0 chose: the other fighter, or the same
  -- in the next colour.
  local function computer_choice()
    local computer = sides[1]
    computer.slot = (sides[0].slot + 1) % #slots
    computer.color = 0
    if computer.slot == sides[0].slot and computer.color == sides[0].color then
      computer.color = (computer.color + 1) % colors
    end
    TARN.UIEvent("eventSelectCursor", 1, computer.slot)
    Battle.UICurrentAvatar(1, slots[computer.slot + 1].character)
    Battle.UICurrentColorVariation(1, computer.color)
    TARN.UIEvent("eventSelectColor", 1, computer.color)
    Battle.TeamAppendMember(1, slots[computer.slot + 1].character, computer.color)
    TARN.UIEvent("eventSelectDecide", 1)
    computer.phase = "done"
  end

  local left = false
  while true do
    next_frame()
    side0_chosen = sides[0].phase == "done"
    for _, side in ipairs(humans) do
      if step_side(side) == "leave" then
        left = true
      end
    end
    if left then
      break
    end
    if sides[1].phase == "computer" and sides[0].phase == "done" then
      computer_choice()
    end
    if sides[0].phase == "done" and sides[1].phase == "done" then
      break
    end
  end
  if not left then
    for _ = 1, SELECT_DONE_FRAMES do
      next_frame()
    end
  end
  TARN.UIEvent("NodeEventUIPlayEnd")
  fade_out()
  dispose_scene("select_scene")
  if left then
    return nil
  end
  local choices = {}
  for side = 0, 1 do
    choices[side] = { character = slots[sides[side].slot + 1].character, color = sides[side].color }
  end
  return choices
end

-- Whether Escape was held in the previous frame, so that the match leaves
-- on its press, whatever the battle buttons held along with it.
local escape_was_held = false

local function escape_pressed()
  local escape = escape_held()
  local pressed = escape and not escape_was_held
  escape_was_held = escape
  return pressed
end

-- The match, resumed once per frame until it ends or the primary user
-- presses Escape. An error inside the match ends the game script as any
-- other would, with the match's traceback. Answers "ended" with the
-- winning side (nil for a draw), or "left".
function run_match(mode, choices)
  TARN.SetSceneMode("versus")
  TARN.PressStartIndicate(false)
  -- The sides' state texts (scores, champion, challenger) go to the battle
  -- display while the match runs.
  TARN.CoinVisibleMode(true)
  local match = coroutine.create(function() return play_match(mode, choices) end)
  escape_was_held = escape_held()
  local ending, winner = "left", nil
  while not escape_pressed() do
    local ok, result = coroutine.resume(match)
    if not ok then
      error(debug.traceback(match, result), 0)
    end
    if coroutine.status(match) == "dead" then
      ending, winner = "ended", result
      break
    end
    next_frame()
  end
  Battle.FighterOperationLock(true)
  Battle.RoundTimeCountDown(false)
  TARN.CoinVisibleMode(false)
  return ending, winner
end

-- The result screen: the movie counts up the winner's scores and reports
-- when they are shown; a confirm then (or the time) goes back.
function run_results()
  TARN.SetSceneMode("main")
  local control = scene("result_control")
  if control then
    control.shown = nil
  end
  if not start_scene("result_scene") then
    return
  end
  TARN.FadeIn(FADE_IN_FRAMES)
  for frame = 1, RESULT_MAX_FRAMES do
    next_frame()
    if control and control.shown and frame >= RESULT_MIN_FRAMES and confirming_user() then
      break
    end
  end
  fade_out()
  dispose_scene("result_scene")
end

-- The player's records (records_scene) in place of the mode select over
-- the title until the primary user confirms or cancels; then back to the
-- mode select.
function run_records()
  local control = scene("records_control")
  if not control then
    menu_notice("MENU_NOT_YET")
    return "menu"
  end
  control.shown = nil
  dispose_scene("mode_select_scene")
  start_scene("records_scene")
  repeat
    next_frame()
  until TARN.PrimaryUserOperation("ok") or TARN.PrimaryUserOperation("cancel")
  dispose_scene("records_scene")
  return "menu"
end

-- ---------------------------------------------------------------------------
-- The ending

-- Two matches won in a row against the computer end a run with the
-- congratulations screen (congratulations_scene): the player's fighters of
-- the run fall into view, the opponents beaten on it walk in (the rank
-- the run's score earns says how many lines play), and the ending movie
-- shows the ending type and fades out, which it reports in
-- SceneConfig.congratulations_control. A confirm skips to the fade-out.
local RUN_WINS = 2
local ENDING_MAX_FRAMES = 3600

-- The run so far: the player's fighters (each character once, in the
-- colour of its last match) and the opponents beaten, in order.
local cpu_run = { wins = 0, fighters = {}, beaten = {} }

-- Counts a finished match into the run; true once the run is complete.
local function note_run(mode, winner, choices)
  if mode ~= "vs_cpu" or winner ~= 0 then
    cpu_run = { wins = 0, fighters = {}, beaten = {} }
    return false
  end
  cpu_run.wins = cpu_run.wins + 1
  local fighter = choices[0]
  local known = nil
  for _, member in ipairs(cpu_run.fighters) do
    if member.character == fighter.character then
      known = member
    end
  end
  if known then
    known.color = fighter.color
  else
    cpu_run.fighters[#cpu_run.fighters + 1] = { character = fighter.character, color = fighter.color }
  end
  cpu_run.beaten[#cpu_run.beaten + 1] = { character = choices[1].character, color = choices[1].color }
  return cpu_run.wins >= RUN_WINS
end

-- The character ids a team may hold.
local CHARACTER_IDS = 38

-- The run's record as the ending reads it: the player's fighters as the
-- team and the opponents beaten as its lose-enemy lists. The ending reads
-- side 1's record when side 0 fields a single fighter (the arcade's player
-- on the second side), else side 0's. The team goes on that side alone:
-- the same fighter on both sides would make one side's colour give way to
-- the other's. A run of one fighter puts it on side 1 and, on side 0, one
-- stand-in of a character the run did not field.
local function record_run(run)
  set_up_sides("vs_cpu")
  local side = #run.fighters == 1 and 1 or 0
  for _, member in ipairs(run.fighters) do
    Battle.TeamAppendMember(side, member.character, member.color)
  end
  if side == 1 then
    for id = 0, CHARACTER_IDS - 1 do
      if id ~= run.fighters[1].character then
        Battle.TeamAppendMember(0, id, 0)
        break
      end
    end
  end
  for record = 0, 1 do
    for _, opponent in ipairs(run.beaten) do
      Battle.SetLoseEnemyInfo(record, opponent.character, opponent.color)
    end
  end
end

-- The congratulations screen of a finished run, until its movie has faded
-- out (or the time is up).
function run_congratulations(run)
  TARN.SetSceneMode("main")
  record_run(run)
  local control = scene("congratulations_control")
  if control then
    control.type = nil
    control.faded_out = nil
  end
  if not start_scene("congratulations_scene") then
    return
  end
  log("ending: rank %d", Battle.GetCongratulationType())
  TARN.FadeIn(FADE_IN_FRAMES)
  local skipped = false
  for _ = 1, ENDING_MAX_FRAMES do
    next_frame()
    if control and control.faded_out then
      break
    end
    if not skipped and control and control.type and confirming_user() then
      skipped = true
      TARN.UIEvent("eventCongratulationsSceneSkip")
    end
  end
  fade_out()
  dispose_scene("congratulations_scene")
end

-- A match in the mode, with the fighters of the character select (or the
-- default ones when `choices` is given), then the results. Escape in the
-- match goes back to the title at once. Answers "title", or "menu" when
-- the player left the character select.
function run_versus(mode, choices)
  set_up_sides(mode)
  if choices then
    add_members(choices)
  else
    fade_out()
    dispose_scene("mode_select_scene")
    dispose_scene("title_scene")
    choices = run_character_select(mode)
    if not choices then
      -- Back to the mode select over the title.
      start_scene("title_scene")
      TARN.FadeIn(FADE_IN_FRAMES)
      return "menu"
    end
  end
  local ending, winner = run_match(mode, choices)
  if ending == "left" then
    -- Straight back to the title, as it was before the match.
    TARN.FadeOut()
    SceneConfig.battle_scene.Dispose()
    TARN.SetSceneMode("title")
    return "title"
  end
  fade_out()
  dispose_scene("battle_scene")
  -- The run so far is the streak this win extends (note_run counts the
  -- win after the results).
  if mode == "vs_cpu" and winner == 0 and cpu_run.wins > 0 then
    Battle.ChainBonusValue(0, WIN_STREAK_BONUS * cpu_run.wins)
  end
  run_results()
  if note_run(mode, winner, choices) then
    run_congratulations(cpu_run)
    cpu_run = { wins = 0, fighters = {}, beaten = {} }
  end
  return "title"
end

-- Training (the mode select's "Training"): script/training.lua runs a
-- session with the front end's helpers and answers "menu".
local run_training_session = dofile("script/training.lua")({
  log = log, next_frame = next_frame, scene = scene, start_scene = start_scene, dispose_scene = dispose_scene,
  fade_out = fade_out, fade_in_frames = FADE_IN_FRAMES, set_up_sides = set_up_sides,
  restore_members = restore_members, escape_held = escape_held,
})

function run_training()
  return run_training_session()
end

-- Training comes before the exit.
table.insert(mode_select_entries, #mode_select_entries,
             { id = "training", message = "MENU_TRAINING", run = function() return run_training() end })

-- Boot: the fade pane over every scene, black until the first scene fades
-- in.
local function boot()
  SceneConfig.fade_scene.Start()
  TARN.FadeOut()
  GFX.FontLoad(SYSTEM_FONT)
  GFX.ImageResourceLoad(FACE_IMAGES)
  load_owner_settings()
  load_progress()
  prepare_game_resources()
  install_system_font()
  wait_front_end_data()
end

function main()
  boot()
  play_boot_movie()
  run_logo()
  play_music(music_part)
  while true do
    if run_title() == "battle" then
      local mode = requested_battle
      requested_battle = nil
      if scene("title_scene") then
        scene("title_scene").Dispose()
      end
      run_versus(mode, DEFAULT_CHOICES)
    else
      run_mode_select()
    end
  end
end
