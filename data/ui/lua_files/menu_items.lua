-- The menus' items: each an id that the game script answers and the
-- message id of its text (translate.lua, category MENU). Attached as
-- GFX.menu_items; this file's globals are its fields.

-- The mode select, in the order shown.
MODE_SELECT = {
  { id = "vs_cpu", message = "MENU_VS_CPU" },
  { id = "vs_player", message = "MENU_VS_PLAYER" },
  { id = "records", message = "MENU_RECORDS" },
  { id = "colour", message = "MENU_COLOR_EDIT" },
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
