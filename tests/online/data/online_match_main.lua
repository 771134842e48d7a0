-- The online versus match of the two-peer tests, run in the game's main
-- state once the bundled game shows its title (beside the game script,
-- whose front end then plays it): online_match_start() asks the title for
-- the match, and the game script's coroutine plays it in place of the
-- versus match's own. The demo fighters meet in scene mode 8 ("online"), side 0 on port
-- -2 and side 1 on port -3 (the synchronised players' words), with the
-- battle seed the match layer agreed (the battle takes it when it is made).
--
-- The match layer's synchronised game starts with the first frame in which
-- the battle scene runs. From then on the match is re-simulated after every
-- late input: the battle rolls back, this script does not, and it is
-- resumed once more for each re-simulated frame. So it counts its waits by
-- the synchroniser's frame, and it takes the round's steps only from the
-- queries that answer alike in every simulation of a frame, as the demo
-- script does: a knock-out (FighterIsDead) and the time-over
-- (RoundTimeCountDown, RoundTimeIsOver), which answer a fixed number of
-- frames after their cause; the session simulates those frames, and the
-- ends of the script's waits, only with both sides' inputs. The stage and the first
-- round are set up before the battle scene runs, since the script's set-up
-- is never simulated again.
--
-- online_match tells the driver how far it got: state "idle", "starting"
-- (asked for), "battle" (the battle scene runs), "ended" (the match is
-- over; winner is the winning side or nil), and round, the round being
-- played. Per round it keeps what the replay record took: record_start the
-- sync frame at which the round's keys began to be recorded, round_end the
-- sync frame at which this side saw the round decided, recorded the entries
-- stored for it (the larger side), winners the round's winner (-1 for
-- none) and knock_outs whether a knock-out ended it.

local function new_match_state(state)
  return { state = state, round = 0, winner = nil, record_start = {}, round_end = {}, recorded = {}, winners = {}, knock_outs = {} }
end

online_match = new_match_state("idle")

local FIGHTERS = { [0] = { character = 0, color = 0 }, [1] = { character = 1, color = 1 } }
local ROUND_CALL_FRAMES = 60
local ROUND_END_FRAMES = 150
local MATCH_END_FRAMES = 180
-- The synchroniser's frame at which round 1 begins: each side's script sees
-- the game sync run a few frames late of its own, well within this.
local FIRST_ROUND_FRAME = 30
local FADE_IN_FRAMES = 30

local function log(format, ...)
  GameDebug.Log(string.format(format, ...))
end

-- The frame the synchroniser simulates, or nil while the synchronised game
-- does not run.
local function sync_frame()
  local frame = Battle.DebugGetSyncFrame()
  if frame < 0 then
    return nil
  end
  return frame
end

-- Waits `count` frames of the synchroniser (drawn frames while it does not
-- run).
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

-- Waits until the synchroniser simulates `frame`, held there until both
-- sides' inputs up to it are in: what the script then writes into the
-- battle lands on the same state on both sides and no rollback reaches
-- back over it. False when it already went past it or the game sync does
-- not run.
local function wait_until_frame(frame)
  local now = sync_frame()
  if not now or now > frame then
    return false
  end
  if now < frame then
    Battle.SyncBarrier(frame)
    repeat
      coroutine.yield()
    until sync_frame() == nil or sync_frame() >= frame
  end
  return sync_frame() == frame
end

local function rounds_to_win()
  local rounds = math.floor(OwnerSetting.Round() or 2)
  if rounds < 1 then
    return 1
  end
  return rounds
end

local function place_fighters()
  local distance = GameParams.Player.distance_round_start
  Battle.SetFighterPosition(0, -distance, false)
  Battle.SetFighterPosition(1, distance, true)
  TARN.CameraZeroReset()
  for side = 0, 1 do
    Battle.FighterFullRecoverHealth(side)
  end
end

local function round_winner(round)
  if Battle.FighterIsDead() then
    local dead0, dead1 = Battle.FighterIsDead(0), Battle.FighterIsDead(1)
    if dead0 and dead1 then
      log("online round %d: double KO", round)
      return nil
    end
    local winner = dead0 and 1 or 0
    log("online round %d: KO, side %d wins", round, winner)
    return winner
  end
  local less0 = Battle.FighterCompareHealth()
  if less0 == nil then
    log("online round %d: time over, equal health", round)
    return nil
  end
  local winner = less0 == 1 and 1 or 0
  log("online round %d: time over, side %d wins", round, winner)
  return winner
end

-- One round from the call to the winner's pose; the winning side or nil.
-- Every round is set up afresh at a frame where a wait of the script ends,
-- so that its record starts from the state a watcher or a playback starts
-- from: round 1 at FIRST_ROUND_FRAME, the others where the wait after the
-- round before ends.
local function play_round(round, round_time)
  online_match.round = round
  if round == 1 and not wait_until_frame(FIRST_ROUND_FRAME) then
    log("online round 1: the game sync is at frame %s, not at %d", tostring(sync_frame()), FIRST_ROUND_FRAME)
  end
  Battle.InitializeRound(round_time)
  if round > 1 then
    Battle.RoundIncrement()
  end
  place_fighters()
  log("online round %d starts", round)
  -- The replay record keeps the round, as the game's own online match
  -- does: its header at its start, then both sides' words until it is
  -- decided (those who watch the match are served from it).
  Replay.InitReplayRecordRound(0)
  Replay.InitReplayRecordRound(1)
  Replay.StartReplayRecord()
  online_match.record_start[round] = sync_frame() or -1
  TARN.UIEvent("eventRoundCall", round)
  wait_frames(ROUND_CALL_FRAMES)
  TARN.UIEvent("eventFightCall")
  Battle.FighterOperationLock(false)
  Battle.RoundTimeCountDown(true)
  repeat
    coroutine.yield()
  until Battle.FighterIsDead() or (Battle.RoundTimeCountDown() and Battle.RoundTimeIsOver())
  Battle.FighterOperationLock(true)
  Battle.RoundTimeCountDown(false)
  online_match.round_end[round] = sync_frame() or -1
  online_match.knock_outs[round] = Battle.FighterIsDead()
  TARN.UIEvent(Battle.FighterIsDead() and "eventKoCall" or "eventTimeOver")
  local winner = round_winner(round)
  online_match.winners[round] = winner or -1
  -- One frame more, so that the frame that decided the round is stored.
  wait_frames(1)
  local stored0, stored1 = Replay.StopReplayRecord()
  online_match.recorded[round] = math.max(stored0 or 0, stored1 or 0)
  if winner then
    Battle.IncrementSingleBattleWinCount(winner)
    TARN.UIEvent("eventRoundWinner", winner)
    Battle.FighterVictoryPause(winner)
    Battle.FighterLosePause(1 - winner)
    Battle.VictoryCameraZoom(winner)
  end
  wait_frames(ROUND_END_FRAMES)
  return winner
end

-- Both sides' players on the synchronised ports, the demo fighters, the
-- stage and the first round, then the battle scene until it runs.
local function start_match(round_time)
  TARN.SetSceneMode("online")
  TARN.PressStartIndicate(false)
  TARN.CoinVisibleMode(true)
  Battle.InitializeArcadeGame("online")
  Battle.BonusScoreClear()
  Battle.BonusScoreClear(1)
  for side = 0, 1 do
    Battle.TeamAppendMember(side, FIGHTERS[side].character, FIGHTERS[side].color)
    Battle.TeamRestoreRetiredMember(side, 0)
  end
  -- The replay record takes the teams, as the game's own online match
  -- does: a rematch is rebuilt from them.
  Replay.InitReplayRecord()
  Replay.InitReplayRecordAvatar()
  Battle.InitializeSingleBattleMode()
  Battle.GameState(1, "playing")
  Battle.InitializeStage()
  Battle.InitializeRound(round_time)
  SceneConfig.battle_scene.Start()
  while not SceneConfig.battle_scene.IsRunning() do
    coroutine.yield()
  end
  online_match.state = "battle"
end

local function play_online_match()
  local round_time = OwnerSetting.BattleRoundTime()
  start_match(round_time)
  if not TARN.FadeIsEnd(true) then
    TARN.FadeIn(FADE_IN_FRAMES)
  end
  local wins = { [0] = 0, [1] = 0 }
  local round = 1
  local to_win = rounds_to_win()
  while wins[0] < to_win and wins[1] < to_win and round <= 2 * to_win + 1 do
    local winner = play_round(round, round_time)
    if winner then
      wins[winner] = wins[winner] + 1
    end
    round = round + 1
  end
  local match_winner = nil
  if wins[0] ~= wins[1] then
    match_winner = wins[0] > wins[1] and 0 or 1
  end
  log("online match over %d-%d", wins[0], wins[1])
  wait_frames(MATCH_END_FRAMES)
  return match_winner
end

-- The front end's versus match (its sides and teams set up by the game
-- script first) plays "online" as this match; every other mode as before.
-- After the match the battle scene stays until the driver sets
-- online_match.release: the front end then goes on to its result screen and
-- back to the title, where the next match can be asked for. (Run again, the
-- script keeps the front end's own match function.)
demo_run_match = demo_run_match or run_match

function run_match(mode, choices)
  if mode ~= "online" then
    return demo_run_match(mode, choices)
  end
  online_match.winner = play_online_match()
  online_match.state = "ended"
  while not online_match.release do
    coroutine.yield()
  end
  return "ended", online_match.winner
end

-- Asks the title for the online match; it starts on the title's next frame.
function online_match_start()
  online_match = new_match_state("starting")
  start_battle("online")
end
