-- The demo stage's object bank, "bg/bg00_object": the audience. Images are
-- those of bg00_object.pcs (tools/stage_layers): 0 the spectator, standing
-- on its origin.

-- Behind the fighters.
local PRIORITY = -8

actions = {
  [1] = {
    name = "stand",
    { 60, nil, function(obj) obj:SetImage(0, 0, 0, 1, 1, 0, PRIORITY, 1, 1, 1, 1) end },
  },
}

moves = {}
variables = {}

objects = {
  spectator = {
    states = { { name = "stand" } },
    behaviors = { function(obj) return 1 end },
  },
}
