-- The shared hit effects, "fighter/common_fx": what the collision pass shows
-- where a blow lands. The action number is the effect number of the
-- collision table (fighter/collision_table.lua): 1 the hit spark, 2 the
-- guard flash. An effect ends with its action's last cell.
--
-- Cells are {frames, enter, frame}; the images are those of
-- fighter/common_fx.pcs (tools/fighter_sprites/README.md), centred on the
-- effect's position.

local IMG = { spark = 0, flash = 3 }
-- In front of both fighters.
local PRIORITY = 30

local function show(image)
  return function(obj) obj:SetImage(image, 0, 0, 1, 1, 0, PRIORITY, 1, 1, 1, 1) end
end

actions = {
  [1] = {
    name = "hit spark",
    { 3, nil, show(IMG.spark) },
    { 3, nil, show(IMG.spark + 1) },
    { 4, nil, show(IMG.spark + 2) },
  },
  [2] = {
    name = "guard flash",
    { 3, nil, show(IMG.flash) },
    { 3, nil, show(IMG.flash + 1) },
    { 4, nil, show(IMG.flash + 2) },
  },
}

moves = {}
variables = {}
