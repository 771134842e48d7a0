-- Which collision rects interact and what every rect carries. Run once in an
-- empty environment: it sees no globals and only builds tables.
--
-- judge_table[i] is rect type i (a row's RectType names it). Cell [j] of a
-- row: { judge, effect, placement } for the row's owner when its rect meets a
-- rect of type j. judge is an event number of Game_event.lua (8 "ヒット",
-- 9 "ガードされた", 12 "ガードアクション", 25 "投げヒット", 47 "強ガード",
-- 51 "屈み強ガード", 73 "頭ダメージ", 74 "体ダメージ"); smaller numbers win
-- within a frame. effect is an action of the common hit-effect bank
-- "fighter/common_fx" shown on the struck owner (0 none, 1 the hit spark, 2
-- the guard flash); placement 1 shows it at the owner, otherwise at the
-- overlap.
--
-- Types: 1 standing guard, 2 crouching guard, 3 push, 4 push while down,
-- 5 body, 6 attack, 7 grab, 8 air guard, 9 sensor.
judge_table = {
  { NAME = "立ちガード", [6] = { 47, 2, 0 } },
  { NAME = "屈みガード", [6] = { 51, 2, 0 } },
  { NAME = "押しあたり" },
  { NAME = "ダウン中押しあたり" },
  { NAME = "body", [6] = { 74, 1, 0 }, [7] = { 73, 0, 1 } },
  { NAME = "attack", [1] = { 9 }, [2] = { 9 }, [5] = { 8 }, [6] = { 8 }, [8] = { 9 } },
  { NAME = "grab", [5] = { 25 } },
  { NAME = "air guard", [6] = { 47, 2, 0 } },
  { NAME = "sensor", [5] = { 12 }, [3] = { 12 } },
}

-- Parameter banks: "common" is shared; the others are named after the
-- animation bank of each demo fighter. A fighter's rects index the common
-- rows first, then its own. RectHint: 0 body (pushes and can be struck),
-- 1 struck rect, 2 guard, 3 attack, 4 grab, 7 guard while the stick is held
-- away from the opponent, 8 sensor, 10 guard while it is held down and away.
-- GaugeParam marks a blow whose hit fills no gauge: 0 (ordinary blows) fills
-- both fighters' gauges, 1 spares the attacker's, 2 the struck side's, 3
-- both.
rect_param = {
  common = {
    { RectType = 3, RectHint = 0, PushCore = 1, PushedCore = 1 },     -- 1 standing push box
    { RectType = 4, RectHint = 0, PushCore = 1, PushedCore = 0.5 },   -- 2 push box while down
    { RectType = 5, RectHint = 1, AttackCore = 1, HitStopCore = 1 },  -- 3 body
    { RectType = 1, RectHint = 7 },                                   -- 4 standing guard (held back)
    { RectType = 2, RectHint = 10 },                                  -- 5 crouching guard (held down-back)
    { RectType = 8, RectHint = 7 },                                   -- 6 air guard
    { RectType = 9, RectHint = 8 },                                   -- 7 sensor
  },
  ["fighter/00"] = {
    -- 8 light punch, 9 heavy kick, 10 throw, 11 projectile
    { RectType = 6, RectHint = 3, Attack = 40, HitStop = 8, HitBack = 6, AttackHard = 1, AttackConcept = 2,
      GaugeParam = 0, stun = 5, guard_crash = 2, Score = 100, Effect = 1, HitBackPattern = 1 },
    { RectType = 6, RectHint = 3, Attack = 90, HitStop = 12, HitBack = 10, AttackHard = 2, AttackConcept = 1,
      GaugeParam = 0, stun = 12, guard_crash = 6, Score = 300, Effect = 2, HitBackPattern = 2 },
    { RectType = 7, RectHint = 4, Attack = 120, AttackConcept = 1, GaugeParam = 1, Score = 500 },
    { RectType = 6, RectHint = 9, Attack = 70, HitStop = 6, HitBack = 6, AttackHard = 2, AttackConcept = 2,
      stun = 8, guard_crash = 4, Score = 200, Effect = 1 },
  },
  ["fighter/01"] = {
    -- 8 jab, 9 sweep, 10 fireball
    { RectType = 6, RectHint = 3, Attack = 35, HitStop = 7, HitBack = 5, AttackHard = 1, AttackConcept = 2,
      GaugeParam = 0, stun = 4, guard_crash = 2, Score = 100, Effect = 1, HitBackPattern = 1 },
    { RectType = 6, RectHint = 3, Attack = 80, HitStop = "10", HitBack = 8, AttackHard = 2, AttackConcept = 1,
      GaugeParam = 0, stun = 10, guard_crash = 5, Score = 300, Effect = 2, HitBackPattern = 2 },
    { RectType = 6, RectHint = 9, Attack = 60, HitStop = 6, HitBack = 4, AttackHard = 3, AttackConcept = 2,
      GaugeParam = 1, stun = 6, guard_crash = 3, Score = 200, Effect = 2 },
  },
}
