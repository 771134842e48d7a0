-- The collision table of the fighters.
--
-- judge_table: one row per rectangle type (its index is the RectType of the
-- rows below); cell [j] of a row is {judge event, common hit effect,
-- placement} for a meeting with a rectangle of type j: the row's owner
-- receives the judge event (a number of fighter/Game_event.lua).
judge_table = {
  { NAME = "体", [2] = { 8 } },   -- a body struck by an attack: "ヒット"
  { NAME = "攻撃" },
}

-- rect_param: the rectangle parameters of each bank, by bank name ("common"
-- is shared). SetRect(p) in a bank script uses row p + 1 of its bank.
local function fighter_rects(damage, hit_back)
  return {
    -- the body: pushes and can be struck
    { RectHint = 0, RectType = 1, AttackCore = 1, HitStopCore = 1, PushCore = 1, PushedCore = 1 },
    -- the blow
    { RectHint = 3, RectType = 2, Attack = damage, HitBack = hit_back, HitStop = 10,
      AttackConcept = 1, AttackHard = 1, GaugeParam = 1 },
  }
end

rect_param = {
  common = {},
  ["fighter/00"] = fighter_rects(70, 8),
  ["fighter/01"] = fighter_rects(60, 10),
}
