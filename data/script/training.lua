-- Training: player 1 against a dummy on the demo stage. script/main.lua
-- loads this file once; it answers the function that runs one session
-- from the mode select, given the front end's helpers.
--
-- The session is the battle scene run beside training_scene: while that
-- scene exists the program treats side 1's computer fighter as the
-- training dummy (no blow knocks anyone out, the dummy follows the
-- computer's training options, its keys can be recorded and played back,
-- and it guards by itself when told to), the round clock stands, and the
-- fighters post the score board of the blows the dummy takes.
--
-- Start (Space, a pad's start button) or Escape opens the pause menu
-- (GFX.menu_items.TRAINING_MENU): the battle holds (TARN.SceneAdvanceLock)
-- while up and down choose a row, left and right (or confirm) change a
-- setting, confirm takes an action row and cancel, start or Escape go back
-- to the battle. The settings: the dummy's action, its guard and counter
-- hits (the computer's training options ACTION, GUARD and COUNTER_HIT),
-- whether the gauges refill once the blows are over, the power gauges, and
-- the playback of the recording; the actions: continue, record the dummy
-- (player 2's keys move it for at most the recording's length, until the
-- menu opens again), reset the positions and exit to the mode select.

-- The gauges refill once neither fighter was held in a hit for this long.
local REFILL_FRAMES = 60
-- The pause menu's rows when the menus' item table has none.
local FALLBACK_ROWS = {
  { id = "continue", message = "TRAINING_CONTINUE" },
  { id = "exit", message = "TRAINING_EXIT" },
}
-- The computer's training options among the rows, and the script's own
-- settings.
local DUMMY_OPTIONS = { ACTION = true, GUARD = true, COUNTER_HIT = true }

return function(front)
  local log, next_frame = front.log, front.next_frame

  -- The pause menu's rows, each with its setting's choice (an index into
  -- its values); a session starts them afresh from the menus' item table,
  -- which is attached after this file runs.
  local rows = {}
  local function make_rows()
    rows = {}
    local items = rawget(GFX, "menu_items")
    for _, row in ipairs(items and items.TRAINING_MENU or FALLBACK_ROWS) do
      rows[#rows + 1] = { id = row.id, message = row.message, values = row.values, choice = 1 }
    end
  end

  -- The value a row's setting has now (nil for an action row).
  local function value_of(id)
    for _, row in ipairs(rows) do
      if row.id == id and row.values then
        return row.values[row.choice].value
      end
    end
    return nil
  end

  local function apply_setting(row)
    local value = row.values[row.choice].value
    if DUMMY_OPTIONS[row.id] then
      Battle.SetTrainingAIOption(row.id, value)
    elseif row.id == "power" then
      for side = 0, 1 do
        Battle.SetTrainingPowerGaugeMode(side, value)
      end
    end
  end

  -- ---------------------------------------------------------------------
  -- Recording and playback of the dummy's keys

  local function notice(message)
    TARN.UIEvent("eventTrainingNotice", message or "")
  end

  local function start_recording()
    Battle.SetTrainingKeyRecord("key_record")
    notice("TRAINING_RECORDING")
    log("training: recording the dummy")
  end

  local function stop_recording()
    if Battle.IsTrainingKeyRecord("key_record") then
      Battle.SetTrainingKeyRecord("")
      notice("")
      log("training: recording stopped")
    end
  end

  -- The playback the menu's setting asks for starts from the beginning
  -- each time the menu closes.
  local function start_playback()
    local mode = value_of("replay") or ""
    Battle.SetTrainingKeyRecord(mode)
    if mode ~= "" then
      log("training: playing the recording (%s)", mode)
    end
  end

  -- Per frame: the recording ends at its length, a single playback at its
  -- end (the dummy then follows its settings again).
  local function step_keys()
    if Battle.IsTrainingKeyRecord("key_record") and Battle.IsTrainingKeyRecordFrameOver(1) then
      stop_recording()
    elseif Battle.IsTrainingKeyRecord("key_replay") and Battle.IsTrainingKeyReplayFinish(1) then
      Battle.SetTrainingKeyRecord("")
    end
  end

  -- ---------------------------------------------------------------------
  -- Health

  local quiet_frames = 0
  local hit_since_refill = false

  -- With "refill", the training gauges are made whole once the blows are
  -- over: after a hit, when neither fighter was held in a hit for
  -- REFILL_FRAMES, both fighters get full health, guard and stun gauges and
  -- the power the menu's setting gives.
  local function step_health()
    if Battle.IsHitStopFighter(0) or Battle.IsHitStopFighter(1) then
      quiet_frames = 0
      hit_since_refill = true
      return
    end
    quiet_frames = quiet_frames + 1
    if not hit_since_refill or value_of("life") ~= "refill" or quiet_frames < REFILL_FRAMES then
      return
    end
    Battle.ResetTrainingGauge()
    hit_since_refill = false
  end

  -- ---------------------------------------------------------------------
  -- The pause menu

  local function send_row(index)
    local row = rows[index]
    local value = row.values and row.values[row.choice].message or ""
    TARN.UIEvent("eventTrainingMenuItem", index - 1, row.message, value)
  end

  local function step_choice(row, step)
    row.choice = (row.choice - 1 + step) % #row.values + 1
    apply_setting(row)
  end

  -- Start or Escape pressed this frame, for opening and closing the menu.
  local escape_was_held = true
  local function pause_pressed()
    local escape = front.escape_held()
    local pressed = escape and not escape_was_held
    escape_was_held = escape
    return pressed or TARN.PrimaryUserOperation("start")
  end

  -- Holds the battle and runs the menu until it closes; answers the action
  -- row taken ("continue" when the menu was left).
  local function run_menu()
    stop_recording()
    TARN.SceneAdvanceLock(true)
    for index = 1, #rows do
      send_row(index)
    end
    local cursor = 0
    TARN.UIEvent("eventTrainingMenuCursor", cursor)
    TARN.UIEvent("eventTrainingMenuOpen")
    local chosen = "continue"
    while true do
      next_frame()
      local row = rows[cursor + 1]
      local step = TARN.PrimaryUserOperation("right") and 1 or (TARN.PrimaryUserOperation("left") and -1 or 0)
      if pause_pressed() or TARN.PrimaryUserOperation("cancel") then
        break
      elseif TARN.PrimaryUserOperation("up") then
        cursor = (cursor + #rows - 1) % #rows
        TARN.UIEvent("eventTrainingMenuCursor", cursor)
      elseif TARN.PrimaryUserOperation("down") then
        cursor = (cursor + 1) % #rows
        TARN.UIEvent("eventTrainingMenuCursor", cursor)
      elseif row.values and step ~= 0 then
        step_choice(row, step)
        send_row(cursor + 1)
      elseif TARN.PrimaryUserOperation("ok") then
        if not row.values then
          chosen = row.id
          break
        end
        step_choice(row, 1)
        send_row(cursor + 1)
      end
    end
    TARN.UIEvent("eventTrainingMenuClose")
    TARN.SceneAdvanceLock(false)
    log("training menu: %s", chosen)
    return chosen
  end

  -- ---------------------------------------------------------------------
  -- The session

  -- The battle with the training scene beside it; answers once it runs.
  local function start_session()
    TARN.SetSceneMode("practice")
    TARN.PressStartIndicate(false)
    -- The front panel's recording state goes to the training screen.
    TARN.CoinVisibleMode(true)
    front.restore_members()
    Battle.InitializeRound(-1)
    front.start_scene("battle_scene")
    -- The training screen starts after the battle, so that it is drawn over
    -- the battle display and the fighters' effects.
    front.start_scene("training_scene")
    -- Side 1 to the computer; the round set up again, now as training,
    -- builds its player.
    Battle.InitializeStage(1)
    Battle.InitializeRound(-1)
    -- The battle display started with the clock of a match; it reads the
    -- clock again, which training stops.
    TARN.UIEvent("eventAdvanceTime")
    Battle.SetTrainingKeyRecord("")
    for _, row in ipairs(rows) do
      if row.values then
        apply_setting(row)
      end
    end
    TARN.FadeIn(front.fade_in_frames)
    Battle.FighterOperationLock(false)
    log("training starts")
  end

  local function end_session()
    Battle.FighterOperationLock(true)
    Battle.SetTrainingKeyRecord("")
    TARN.CoinVisibleMode(false)
    front.fade_out()
    front.dispose_scene("battle_scene")
    front.dispose_scene("training_scene")
    log("training ends")
  end

  -- One session from the mode select, with the fighters of the character
  -- select; answers "menu" (back to the mode select over the title).
  return function()
    make_rows()
    front.set_up_sides("vs_cpu")
    front.fade_out()
    front.dispose_scene("mode_select_scene")
    front.dispose_scene("title_scene")
    local choices = run_character_select("vs_cpu")
    if choices then
      start_session()
      escape_was_held = true
      while true do
        next_frame()
        if pause_pressed() then
          local chosen = run_menu()
          if chosen == "exit" then
            break
          elseif chosen == "record" then
            start_recording()
          else
            if chosen == "reset" then
              TARN.UIEvent("TrainingModeReStart")
              Battle.ResetTrainingGauge()
            end
            start_playback()
          end
        end
        step_keys()
        step_health()
      end
      end_session()
    end
    front.start_scene("title_scene")
    TARN.SetSceneMode("main")
    TARN.FadeIn(front.fade_in_frames)
    return "menu"
  end
end
