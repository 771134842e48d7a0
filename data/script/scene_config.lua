-- The scene configuration: draw methods, render targets, shader parameters
-- and scene classes, all stored in the table SceneConfig. Reading a field of
-- SceneConfig that does not exist is an error, so a misspelt name fails
-- where it is used.

-- Draw methods: shaders shader/<vsh>.vso and shader/<psh>.pso, the vertex
-- layout (p2: two floats of position, n4: a colour of four bytes) and the
-- render states (defaults: no blending, no depth test, colour written).
SceneConfig.DeclDrawMethod{
  disp_test_mode = { vdecl = "p2n4", vsh = "disp_test_mode", psh = "disp_test_mode" },
  -- Animation-object sprites: the sprite container's vertex stream
  -- (position, then two groups of four bytes), drawn over what is there
  -- (source alpha blending: blend factors 3 and 5).
  anim_sprite = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "anim_sprite",
                  blend_cs = 3, blend_cd = 5 },
}

-- Fighter draw methods. Paletted body images ("DBLPLT": an L8 index page on
-- stage 0, the fighter's palette on stage 3) use fighter_plt; direct-colour
-- images and effects the animation sprites' vertex shader. Light effects
-- add to what is there (blend factors 3 and 0); the dark light subtracts
-- from it (operation 2, reverse subtraction).
SceneConfig.DeclDrawMethod{
  fighter_in_battle = { vdecl = "p2u4u4", vsh = "fighter_plt", psh = "fighter_in_battle",
                        blend_cs = 3, blend_cd = 5 },
  fighter_ccmode_base = { vdecl = "p2u4u4", vsh = "fighter_plt", psh = "fighter_ccmode_base",
                          blend_cs = 3, blend_cd = 5 },
  fighter_ccmode_alter = { vdecl = "p2u4u4", vsh = "fighter_plt", psh = "fighter_ccmode_alter",
                           blend_cs = 3, blend_cd = 0 },
  fighter_fire_damage = { vdecl = "p2u4u4", vsh = "fighter_plt", psh = "fighter_fire_damage",
                          blend_cs = 3, blend_cd = 5 },
  fighter_redskin = { vdecl = "p2u4u4", vsh = "fighter_plt", psh = "fighter_redskin",
                      blend_cs = 3, blend_cd = 5 },
  fighter_darksmoke_clut = { vdecl = "p2u4u4", vsh = "fighter_plt", psh = "fighter_darksmoke_clut",
                             blend_cs = 3, blend_cd = 5 },
  fighter_darksmoke_morvane = { vdecl = "p2u4u4", vsh = "fighter_plt", psh = "fighter_darksmoke_morvane",
                                blend_cs = 3, blend_cd = 5 },
  fighter_full_color = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "fighter_full_color",
                         blend_cs = 3, blend_cd = 5 },
  fighter_morvane_cover = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "fighter_morvane_cover",
                            blend_cs = 3, blend_cd = 5 },
  fx_light0_na = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "fx_light0_na", blend_cs = 3, blend_cd = 0 },
  fx_solid0_na = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "fx_solid0_na", blend_cs = 3, blend_cd = 5 },
  fx_light0_na_modify_hsv = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "fx_light0_na_modify_hsv",
                              blend_cs = 3, blend_cd = 0 },
  fx_solid0_na_modify_hsv = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "fx_solid0_na_modify_hsv",
                              blend_cs = 3, blend_cd = 5 },
  fx_light0_dark = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "fx_light0_dark",
                     blend_cs = 3, blend_cd = 0, blendop_c = 2 },
  fx_solid0_dark = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "fx_solid0_dark", blend_cs = 3, blend_cd = 5 },
}

-- The stage's layers: the background behind the fighters (opaque black
-- under the panels) and the foreground in front of them (clear where no
-- panel draws). Each is copied onto the frame by an RTCopyNode of the
-- battle scene.
SceneConfig.DeclRenderTarget{
  battle_bg = SceneConfig.RTFeature{ cc = SceneConfig.Color(0, 0, 0, 1) },
  battle_fg = SceneConfig.RTFeature{ cc = SceneConfig.Color(0, 0, 0, 0) },
}

-- Stage panel images, in the sprite container's vertex stream: c0-c3 place
-- the image, c4-c7 hold its scroll node's matrix. The methods name their
-- layer "battle_bg"; foreground panels draw with the same method into
-- "battle_fg". Colours lay over the layer ("layer"), add to it, subtract
-- from it (reverse subtraction) or multiply it; alpha builds up "over" the
-- layer so that the foreground copy can lay it onto the frame, and a
-- multiplying panel leaves it alone.
SceneConfig.DeclDrawMethod{
  bg_panel_blend_layer = { rt = "battle_bg", vdecl = "p2u4u4", vsh = "anim_sprite", psh = "bg_panel",
                           blend_cs = 3, blend_cd = 5, blend_as = 0, blend_ad = 5 },
  bg_panel_blend_add = { rt = "battle_bg", vdecl = "p2u4u4", vsh = "anim_sprite", psh = "bg_panel",
                         blend_cs = 3, blend_cd = 0, blend_as = 1, blend_ad = 0 },
  bg_panel_blend_sub = { rt = "battle_bg", vdecl = "p2u4u4", vsh = "anim_sprite", psh = "bg_panel",
                         blend_cs = 3, blend_cd = 0, blendop_c = 2, blend_as = 1, blend_ad = 0 },
  bg_panel_blend_mul = { rt = "battle_bg", vdecl = "p2u4u4", vsh = "anim_sprite", psh = "bg_panel_mul",
                         blend_cs = 6, blend_cd = 1, blend_as = 1, blend_ad = 0 },
  -- Stage audience objects: animation-object sprites (c0 the object's
  -- colour, its hue turn included) blended onto the stage layer as the
  -- panels are; foreground objects draw with the same methods into
  -- "battle_fg".
  bg_object_blend_layer = { rt = "battle_bg", vdecl = "p2u4u4", vsh = "anim_sprite", psh = "anim_sprite",
                            blend_cs = 3, blend_cd = 5, blend_as = 0, blend_ad = 5 },
  bg_object_blend_add = { rt = "battle_bg", vdecl = "p2u4u4", vsh = "anim_sprite", psh = "anim_sprite",
                          blend_cs = 3, blend_cd = 0, blend_as = 1, blend_ad = 0 },
  bg_object_blend_sub = { rt = "battle_bg", vdecl = "p2u4u4", vsh = "anim_sprite", psh = "anim_sprite",
                          blend_cs = 3, blend_cd = 0, blendop_c = 2, blend_as = 1, blend_ad = 0 },
  bg_object_blend_mul = { rt = "battle_bg", vdecl = "p2u4u4", vsh = "anim_sprite", psh = "bg_panel_mul",
                          blend_cs = 6, blend_cd = 1, blend_as = 1, blend_ad = 0 },
  bg_object_blend_layer_modify_hsv = { rt = "battle_bg", vdecl = "p2u4u4", vsh = "anim_sprite", psh = "anim_sprite",
                                       blend_cs = 3, blend_cd = 5, blend_as = 0, blend_ad = 5 },
  bg_object_blend_add_modify_hsv = { rt = "battle_bg", vdecl = "p2u4u4", vsh = "anim_sprite", psh = "anim_sprite",
                                     blend_cs = 3, blend_cd = 0, blend_as = 1, blend_ad = 0 },
  -- Render-target copies onto the frame: a whole-target quad (c0: scale,
  -- offset) laid over what is there with the source's coverage, which the
  -- layers hold premultiplied.
  rt_copy = { vdecl = "p2", vsh = "rt_copy", psh = "rt_copy", blend_cs = 0, blend_cd = 5 },
  -- The battle's two stage layers, copied the same way through the camera's
  -- zoom (vertex c1-c4); the background through the colour effects' matrix
  -- (pixel c0-c3), the foreground times the front and foreground
  -- multipliers (pixel c0 and c1). Their copy nodes name the parameters.
  battle_bg_copy = { vdecl = "p2", vsh = "battle_layer_copy", psh = "battle_bg_copy", blend_cs = 0, blend_cd = 5 },
  battle_fg_copy = { vdecl = "p2", vsh = "battle_layer_copy", psh = "battle_fg_copy", blend_cs = 0, blend_cd = 5 },
}

-- Movies: a VideoNode's three planes (Y on stage 1, U and V on stages 2 and
-- 3) turned into colour by BT.601 over the whole frame, opaque.
SceneConfig.DeclDrawMethod{
  video_demo_composite = { vdecl = "p2", vsh = "video_demo_composite", psh = "video_demo_composite" },
}

-- Battle shader parameters, rewritten every frame once the game starts: the
-- camera's fighter, background and zoom projections and its capture delta,
-- and the background colour effects' colour matrix and the front and
-- foreground colour multipliers.
SceneConfig.battle_projection_fighter = SceneConfig.NewShaderMatrix()
SceneConfig.battle_projection_bg = SceneConfig.NewShaderMatrix()
SceneConfig.battle_projection_zoom = SceneConfig.NewShaderMatrix()
SceneConfig.battle_ccmode_capture_delta = SceneConfig.NewShaderFloat4()
SceneConfig.battle_bg_colorize = SceneConfig.NewShaderMatrix()
SceneConfig.battle_front_colormul = SceneConfig.NewShaderFloat4(1, 1, 1, 1)
SceneConfig.battle_fg_colormul = SceneConfig.NewShaderFloat4(1, 1, 1, 1)
-- The fighters' battle light: colour in rgb, strength in a (0: the palette
-- colour as it is).
SceneConfig.battle_light_color_diffuse = SceneConfig.NewShaderFloat4(1, 1, 1, 1)
SceneConfig.battle_light_color_ambient = SceneConfig.NewShaderFloat4(0, 0, 0, 0)
SceneConfig.battle_light_color_specular = SceneConfig.NewShaderFloat4(0, 0, 0, 0)

-- Scenes: a scene class lists node constructors (each called with its
-- parameter table when the scene is created). The boot starts basic_scene;
-- the game script starts and disposes the others.
SceneConfig.basic_scene = SceneConfig.DeclScene{
  SceneConfig.TestModeNode{ test_kind = 2 }, -- the frame cleared to black
  resident = true,
}

-- The monitor test patterns, shown only while a test starts them: the four
-- labelled colour ramps, and the grid below.
SceneConfig.colour_bars_scene = SceneConfig.DeclScene{
  SceneConfig.TestModeNode{ test_kind = 0 },
}

-- The title movie over its own backdrop, on the frame itself; the game
-- script starts it at boot and while no match runs. Movie nodes come with
-- the program's UI: a configuration read without it (the scene library on
-- its own) has no title.
if rawget(SceneConfig, "GfxNode") then
  SceneConfig.title_scene = SceneConfig.DeclScene{
    SceneConfig.GfxNode{ config = "title.lua", left = 0, top = 0, priority = 10 },
  }
end

-- The front end's movies, each on the frame itself, started and disposed by
-- the game script: the logo at boot (it plays once and holds its last
-- frame; a confirm fast-forwards it), the mode select over the title, the
-- character select and the result screen. The mode select and the result
-- screen report to the game script through their "control" tables.
if rawget(SceneConfig, "GfxNode") then
  SceneConfig.logo_scene = SceneConfig.DeclScene{
    SceneConfig.GfxNode{ config = "logo.lua", left = 0, top = 0, priority = 10, first_forwarding = true },
  }
  SceneConfig.mode_select_control = {}
  SceneConfig.mode_select_scene = SceneConfig.DeclScene{
    SceneConfig.GfxNode{ config = "mode_select.lua", left = 0, top = 0, priority = 12,
                         control = SceneConfig.mode_select_control },
  }
  -- The select screen's figures (GfxCharaSelNode, side 0 and 1's first
  -- members) draw the fighters the movie shows as "select_dot_01" and
  -- "select_dot_02".
  SceneConfig.select_scene = SceneConfig.DeclScene{
    SceneConfig.GfxCharaSelNode{ pid = 0, member_index = 0, scene = 0 },
    SceneConfig.GfxCharaSelNode{ pid = 1, member_index = 0, scene = 0 },
    SceneConfig.GfxNode{ config = "chara_select.lua", left = 0, top = 0, priority = 10 },
  }
  SceneConfig.result_control = {}
  SceneConfig.result_scene = SceneConfig.DeclScene{
    SceneConfig.GfxNode{ config = "result.lua", left = 0, top = 0, priority = 10,
                         control = SceneConfig.result_control },
  }
end

-- The player's records over the title, opened from the mode select; the
-- movie reports what it shows through its "control" table.
if rawget(SceneConfig, "GfxNode") then
  SceneConfig.records_control = {}
  SceneConfig.records_scene = SceneConfig.DeclScene{
    SceneConfig.GfxNode{ config = "records.lua", left = 0, top = 0, priority = 12,
                         control = SceneConfig.records_control },
  }
end

-- The congratulations screen that ends a run: one CongratulationsNode per
-- line (0 the player's team falling in, 1 the opponents beaten on the run,
-- 2 everyone else under the two bosses; the run's rank says how many play)
-- over the ending movie, which starts the sequence, shows the ending type
-- and fades out (reported in congratulations_control). Each line's figures
-- draw into its own target, clear each frame ("battle_sfx0", "battle_lfx1",
-- "battle_lfx0"); "battle_lfx1" also takes the fighters' light effects in
-- battle (battle_scene copies it onto the frame). Two composite passes lay
-- each line onto the frame: a cast shadow under the figures (vertex c0: the
-- offset, its y the line's ground in clip space; c1: the screen parameter;
-- pixel c2.x: the shadow's strength, c3.w: the fade) and the figures
-- themselves (vertex c0: the screen parameter; pixel c1.x: the line's
-- dimming, c2.rgb: the colourise tint, c3.w: the fade), dimmed until the
-- fade brings them to full colour. The targets hold premultiplied colour.
SceneConfig.DeclRenderTarget{
  battle_sfx0 = SceneConfig.RTFeature{ cc = SceneConfig.Color(0, 0, 0, 0) },
  battle_lfx1 = SceneConfig.RTFeature{ cc = SceneConfig.Color(0, 0, 0, 0) },
  battle_lfx0 = SceneConfig.RTFeature{ cc = SceneConfig.Color(0, 0, 0, 0) },
}
SceneConfig.DeclDrawMethod{
  congratulation_shadow_composite = { vdecl = "p2", vsh = "congratulation_shadow_composite",
                                      psh = "congratulation_shadow_composite", blend_cs = 3, blend_cd = 5 },
  congratulation_brightness_composite = { vdecl = "p2", vsh = "congratulation_brightness_composite",
                                          psh = "congratulation_brightness_composite", blend_cs = 0, blend_cd = 5 },
  -- The battle's light effects, added onto the frame from their target.
  battle_lfx_copy = { vdecl = "p2", vsh = "rt_copy", psh = "rt_copy", blend_cs = 0, blend_cd = 0 },
}
if rawget(SceneConfig, "CongratulationsNode") and rawget(SceneConfig, "GfxNode") then
  SceneConfig.congratulations_control = {}
  -- The movie first: its backdrop and texts lie under the lines, which are
  -- drawn from the back row to the front at the same priority.
  SceneConfig.congratulations_scene = SceneConfig.DeclScene{
    SceneConfig.GfxNode{ config = "congratulations.lua", left = 0, top = 0, priority = 0,
                         control = SceneConfig.congratulations_control },
    SceneConfig.CongratulationsNode{ line = 2 },
    SceneConfig.CongratulationsNode{ line = 1 },
    SceneConfig.CongratulationsNode{ line = 0 },
  }
end

-- The fade pane: the main library's fades (TARN.FadeOut, FadeWhite, FadeIn)
-- lay a colour over everything the scenes draw onto the frame (c0: kind,
-- opacity and the half-pixel offset; c1: the colour), by coverage. The
-- scene is resident and drawn after the others; the game script starts it.
SceneConfig.DeclDrawMethod{
  fade_pane = { vdecl = "p2", vsh = "fade_pane", psh = "fade_pane", blend_cs = 3, blend_cd = 5 },
}
if rawget(SceneConfig, "FadePaneNode") then
  SceneConfig.fade_scene = SceneConfig.DeclScene{
    SceneConfig.FadePaneNode{},
    resident = true,
    after_render = true,
  }
end

-- The boot movie (the factory's current name, video/<name>.wmv) over the
-- whole frame; the game script starts it before the title. Movie nodes come
-- with the program's video playback.
if rawget(SceneConfig, "VideoNode") then
  SceneConfig.movie_scene = SceneConfig.DeclScene{
    SceneConfig.VideoNode{},
  }
end

SceneConfig.grid_scene = SceneConfig.DeclScene{
  SceneConfig.TestModeNode{ test_kind = 1 }, -- a grid with a centre square
}

-- The stage of the battle: its id names the files under bg/ ("bg00" gives
-- bg/bg00_conf.lua, bg/bg00_panel.pcs and the bank bg/bg00_object).
SceneConfig.BattleBG = function() return "bg00" end

-- The battle: the stage, then both sides' fighters (the characters their
-- controllers hold) with the shared hit effects. It loads the stage's files
-- and the fighters' banks and sound banks when it is created and runs once
-- they are in.
SceneConfig.battle_scene = SceneConfig.DeclScene{
  SceneConfig.BgRootNode{},
  -- The stage's background layer, under the fighters: at priority 0 it
  -- comes after the resident black backdrop (which clears the frame) and
  -- before the fighters, which are submitted after it.
  -- The background effects colour it and the victory zoom magnifies it.
  SceneConfig.RTCopyNode{ method = "battle_bg_copy", src = "battle_bg",
                          psparam = { "battle_bg_colorize" }, vsparam = { "battle_projection_zoom" } },
  -- The fighters draw through the camera's zoomed projection themselves.
  SceneConfig.BattlerNode{},
  -- Their light effects, drawn into "battle_lfx1", added over them where
  -- the fighters drew them before that target existed: over the fighters,
  -- under the foreground copy (declared after it, at the same priority) and
  -- the fade pane.
  SceneConfig.RTCopyNode{ method = "battle_lfx_copy", src = "battle_lfx1", priority = 14 },
  -- The foreground layer last, over the fighters, while a stage has one
  -- (under the fade pane, which draws at 15);
  -- the background effects fade it out.
  SceneConfig.RTCopyNode{ method = "battle_fg_copy", src = "battle_fg", priority = 14, condition = "need_battle_fg",
                          psparam = { "battle_front_colormul", "battle_fg_colormul" },
                          vsparam = { "battle_projection_zoom" } },
  -- The battle display over everything, where movie nodes exist.
  rawget(SceneConfig, "GfxNode") and SceneConfig.GfxNode{ config = "battle_hud.lua", left = 0, top = 0,
                                                          priority = 20 } or nil,
}

-- The training screen over the battle: while the scene exists the battle
-- runs as training (the dummy, damage that never knocks out, key records
-- and the dummy's guard follow its scene's name). Its movie shows the score
-- board, the recording state and the pause menu, which keeps advancing
-- while the battle is held. It shares the last priority with the battle
-- display and is started after battle_scene, so it is drawn over it.
if rawget(SceneConfig, "GfxNode") then
  SceneConfig.training_scene = SceneConfig.DeclScene{
    SceneConfig.GfxNode{ config = "training.lua", left = 0, top = 0, priority = 20, pause_invalid = true },
  }
end

-- The menu figures: each select-screen slot (side P, member M) draws its
-- fighter into "gfx_ui_dot" P "_" M "_src" and tints that picture into
-- "..._dst", which the movies show as images ("select_dot_01",
-- "order_dot_1_01", ...); the customize figure uses side 1's targets of
-- members 1 and 2 ("customize_dot", "customize_dot_f"). The bosses' smoke
-- has a target per side. A target covers the 380 by 400 units of the
-- figure space, one pixel a unit, and starts each frame clear.
do
  local targets = {}
  local function figure_target() return SceneConfig.RTFeature{ w = 380, h = 400, cc = SceneConfig.Color(0, 0, 0, 0) } end
  for side = 1, 2 do
    for member = 1, 3 do
      targets["gfx_ui_dot" .. side .. "_" .. member .. "_src"] = figure_target()
      targets["gfx_ui_dot" .. side .. "_" .. member .. "_dst"] = figure_target()
    end
    targets["gfx_ui_dot" .. side .. "_darksmoke"] = figure_target()
  end
  targets.gfx_ui_dot1_2_darksmoke = figure_target()
  SceneConfig.DeclRenderTarget(targets)
end

-- The figures' draw methods; each figure looks them up into its own
-- targets. The paletted body and the direct-colour parts lay their colour
-- over the target with coverage building up ("over"), so the target holds
-- them premultiplied; the portrait lays that onto its own target the same
-- way (c0: the screen parameter; c1: the edge colour). The bosses' smoke
-- uses the fighters' smoke methods.
SceneConfig.DeclDrawMethod{
  fighter_with_clut = { vdecl = "p2u4u4", vsh = "fighter_plt", psh = "fighter_with_clut",
                        blend_cs = 3, blend_cd = 5, blend_as = 0, blend_ad = 5 },
  fighter_charasele_blend_add = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "fx_light0_na",
                                  blend_cs = 3, blend_cd = 0, blend_as = 1, blend_ad = 0 },
  fighter_edge = { vdecl = "p2", vsh = "fighter_edge", psh = "fighter_edge",
                   blend_cs = 0, blend_cd = 5, blend_as = 0, blend_ad = 5 },
}

-- The colour editor of the mode select's "Colour" entry: the customize
-- figure of scene 1 (drawn into "gfx_ui_dot1_2_...", shown by the movie as
-- "customize_dot_f") takes the menu's events; the game script sends it the
-- colour list and the selected part.
if rawget(SceneConfig, "GfxNode") then
  SceneConfig.customize_scene = SceneConfig.DeclScene{
    SceneConfig.GfxCustomizeNode{ scene = 1, anim_fix = 1 },
    SceneConfig.GfxNode{ config = "customize.lua", left = 0, top = 0, priority = 12 },
  }
end
