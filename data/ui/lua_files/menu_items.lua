-- The menus' items: each an id that the game script answers and the
-- message id of its text (translate.lua, category MENU). Attached as
-- GFX.menu_items; this file's globals are its fields.

-- The mode select, in the order shown.
MODE_SELECT = {
  { id = "vs_cpu", message = "MENU_VS_CPU" },
  { id = "vs_player", message = "MENU_VS_PLAYER" },
  { id = "records", message = "MENU_RECORDS" },
  { id = "colour", message = "MENU_COLOR_EDIT" },
  { id = "training", message = "MENU_TRAINING" },
  { id = "exit", message = "MENU_EXIT" },
}

-- The character select's slots: the fighter each shows, its name's message
-- id and the export of ui/img_face.gfx with its portrait.
CHARACTER_SLOTS = {
  { character = 0, message = "MENU_FIGHTER_00", face = "face_00" },
  { character = 1, message = "MENU_FIGHTER_01", face = "face_01" },
}

-- The colours a player may take for a fighter (palettes 0..COLOR_COUNT-1).
COLOR_COUNT = 10

-- The training's pause menu, in the order shown: each row an id that the
-- game script answers and the message id of its label. A setting lists its
-- values, each the value the game takes and the message id shown; the
-- first is the setting a session starts with. The dummy's settings have
-- the names and values of the computer's training options (ACTION, GUARD,
-- COUNTER_HIT).
TRAINING_MENU = {
  { id = "continue", message = "TRAINING_CONTINUE" },
  { id = "ACTION", message = "TRAINING_DUMMY", values = {
    { value = "STAND", message = "TRAINING_STAND" },
    { value = "CROUCH", message = "TRAINING_CROUCH" },
    { value = "CPU", message = "TRAINING_CPU" },
    { value = "PLAYER", message = "TRAINING_PLAYER_2" },
  } },
  { id = "GUARD", message = "TRAINING_GUARD", values = {
    { value = "NONE", message = "TRAINING_OFF" },
    { value = "ALL_GUARD", message = "TRAINING_AUTO" },
  } },
  { id = "COUNTER_HIT", message = "TRAINING_COUNTER_HIT", values = {
    { value = "NONE", message = "TRAINING_OFF" },
    { value = "ONE_ATTACK", message = "TRAINING_FIRST_HIT" },
    { value = "RANDOM", message = "TRAINING_RANDOM" },
  } },
  { id = "life", message = "TRAINING_LIFE", values = {
    { value = "refill", message = "TRAINING_REFILL" },
    { value = "keep", message = "TRAINING_KEEP" },
  } },
  { id = "power", message = "TRAINING_POWER", values = {
    { value = 0, message = "TRAINING_NORMAL" },
    { value = -1, message = "TRAINING_MAX" },
  } },
  { id = "record", message = "TRAINING_RECORD" },
  { id = "replay", message = "TRAINING_REPLAY", values = {
    { value = "", message = "TRAINING_OFF" },
    { value = "key_replay", message = "TRAINING_ONCE" },
    { value = "key_replay_loop", message = "TRAINING_LOOP" },
  } },
  { id = "reset", message = "TRAINING_RESET" },
  { id = "exit", message = "TRAINING_EXIT" },
}
