-- Tuning values of the battle, read by the collision and fighter code.
-- Player is read once when the native libraries are registered; the two
-- demo fighters are characters 0 and 1.
GameParams = {
  Player = {
    -- Input frames per second of the round clock.
    battle_countdown_frame = 60,

    -- Presses per second that the weak ("/") and strong ("%") rapid-fire
    -- steps of a command stroke ask for.
    command_weak_rapid_fire_rate = 4.0,
    command_strong_rapid_fire_rate = 8.0,

    -- Damage scaling along a combo.
    combo_damage_adjust_rate = 0.1,
    combo_damage_limit_rate = 0.5,
    combo_damage_limit_rate2 = 0.4,
    combo_damage_limit_rate3 = 0.3,

    -- Distances in battle units.
    distance_round_start = 200,
    default_distance_near_attack = 100,
    default_distance_near_attack_D = 120,
    distance_near_attack = { [1] = 80 },
    distance_near_attack_D = { [1] = 90 },
    distance_guard_action = 300,
    hitback_param = 0.9,
    key_recode_limit_frame = 600,

    -- Guard and stun gauges.
    default_guard_hardiness = 100,
    guard_hardiness = { [0] = 120 },
    guard_hardiness_recovery_interval = 60,
    guard_hardiness_recovery_speed = 0.5,
    default_stun_hardiness = 100,
    stun_hardiness_recovery_interval = 60,
    stun_hardiness_recovery_speed = 0.5,
    stun_block_time = 120,

    -- CC and skill gauges by the fighter's place in its team.
    max_cc_power_battle_order_1 = 100,
    max_cc_power_battle_order_2 = 100,
    max_cc_power_battle_order_3 = 100,
    cc_power_consume_speed = 0.5,
    max_skill_power_stock_battle_order_1 = 1,
    max_skill_power_stock_battle_order_2 = 2,
    max_skill_power_stock_battle_order_3 = 3,

    -- Gauge gains per hit.
    skill_power_up_body_guarded = 2,
    skill_power_up_body_hit = 4,
    skill_power_up_attack_guarded = 3,
    skill_power_up_attack_hit = 5,
    cc_power_up_body_guarded = 1,
    cc_power_up_body_hit = 2,
    cc_power_up_attack_guarded = 1,
    cc_power_up_attack_hit = 2,

    -- Health recovery between rounds.
    recovery_health_value1 = 100,
    recovery_health_value2 = 200,
    recovery_health_value3 = 300,
    recovery_health_value4 = 400,
    recovery_health_rate1 = 25,
    recovery_health_rate2 = 50,
    recovery_health_rate3 = 75,

    super_cancel_gauge_block_time = 60,
    hyper_drive_cancel_extra_gauge_consume = 10,
    recovery_levergacha_count = 10,

    -- Scores.
    score_combo = 100,
    score_hyper_drive = 1000,
    score_guard_crash = 500,
    score_counter = 200,
    score_super_cancell = 2000,
    score_hd_cancell = 3000,

    -- Continue service 2.
    service_attack_handicap = 0.5,
    service_damage_handicap = 0.5,

    -- (attack, armour) coefficients per level of a fighter's own mode.
    style_change_attack_power_coef = { [0] = { 1.5, 2 }, [1] = { 1.25 } },
    style_change_armor_power_coef = { [0] = { 2 }, [1] = { 0.5 } },

    ai_boss_attack_handicap = 1.0,
    ai_boss_armor_handicap = 1.0,

    -- The congratulations rank of a run: 1 from the first threshold's total
    -- score on, 2 from the second's. The demo's two fighters cannot fill
    -- the third line, so every finished run ends at rank 1.
    congratulations_rank2 = 0,
    congratulations_rank3 = 2000000000,
  },
}
