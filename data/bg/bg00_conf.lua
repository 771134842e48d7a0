-- The demo stage "bg00": the node tree of the battle background, built by
-- the stage's constructor functions (innermost first).
--
-- Images of bg00_panel.pcs (tools/stage_layers): 0 sky, 1 hills, 2 ground,
-- 3 cloud, 4 post. Stage units: x to the right, y upward; an image hangs
-- from its origin (the post stands on it). A plane's scroll rate scales the
-- whole of the camera's translation, the view's own offset included, so
-- planes of lower rates sit higher: each plane's Y puts it where it shows
-- with the camera at rest (the fighters' ground is y 32 at rate 1).
--
-- The first Panel call is the simple stage's: with the simple background
-- only it is built, in the full one every Panel call but it. The simple
-- stage is what a battle in an online room draws (and every battle with the
-- owner's "bgRender" 0), so it stands on its own: one plane at the
-- fighters' pace, its sky, hills and ground on the rows where the full
-- stage's planes show theirs with the camera at rest (a plane of rate R
-- shows its Y on the row where the rate-1 plane shows Y + 284 x (1 - R)),
-- wide and high enough for every view the camera takes. In the full stage
-- the Scroll around it adopts nothing and is dropped.

local SKY, HILLS, GROUND, CLOUD, POST = 0, 1, 2, 3, 4

BattleField{
  BG = Scrolls{
    -- The simple stage: the sky up to the highest view, two clouds below
    -- the battle display, the hills and the fighters' ground.
    Scroll{
      ScrollRateX = 1.0, ScrollRateY = 1.0,
      Panel{
        Image{ Index = SKY, X = -1280, Y = 800, XZoom = 10, YZoom = 6 },
        Image{ Index = CLOUD, X = -360, Y = 520, XZoom = 2, YZoom = 2 },
        Image{ Index = CLOUD, X = 420, Y = 480, XZoom = 3, YZoom = 2 },
        Image{ Index = HILLS, X = -1280, Y = 288, XZoom = 10, YZoom = 4 },
        Image{ Index = GROUND, X = -1280, Y = 32, XZoom = 10, YZoom = 4 },
      },
    },
    -- The far sky follows the camera at a quarter of its pace.
    Scroll{
      ScrollRateX = 0.25, ScrollRateY = 0.25,
      Panel{ Image{ Index = SKY, X = -1280, Y = 440, XZoom = 10, YZoom = 5.625 } },
    },
    -- Clouds drift to and fro.
    Scroll{
      ScrollRateX = 0.4, ScrollRateY = 0.4,
      XMOVE = { METHOD = "sin", AMPLITUDE = 24, WAVE_LENGTH = 600 },
      Panel{
        Image{ Index = CLOUD, X = -700, Y = 380, XZoom = 2, YZoom = 2 },
        Image{ Index = CLOUD, X = 300, Y = 430, XZoom = 3, YZoom = 2 },
      },
    },
    Scroll{
      ScrollRateX = 0.6, ScrollRateY = 0.6,
      -- Earth below the hills, shown while the camera rises.
      Panel{
        Image{ Index = HILLS, X = -1280, Y = 174, XZoom = 10, YZoom = 4 },
        Image{ Index = GROUND, X = -1280, Y = -82, XZoom = 10, YZoom = 8 },
      },
    },
    -- The audience behind the fighting floor, in two rows between the
    -- hills and the floor, whose near edge hides their feet: the back row
    -- passes slower and stands higher. The middle of the front row comes
    -- from the second round on (round indices count from 0); the front
    -- row's outer two keep their pace when the crowd speeds up
    -- (BLOCK_RAPID).
    Scroll{
      ScrollRateX = 0.75, ScrollRateY = 0.75,
      Objects{
        Object{ ID = "spectator_far", X = -1180, Y = 44 },
        Object{ ID = "spectator_far", X = -900, Y = 46, XZoom = -1 },
        Object{ ID = "spectator_far", X = -620, Y = 44 },
        Object{ ID = "spectator_far", X = -340, Y = 46, XZoom = -1 },
        Object{ ID = "spectator_far", X = 340, Y = 46 },
        Object{ ID = "spectator_far", X = 620, Y = 44, XZoom = -1 },
        Object{ ID = "spectator_far", X = 900, Y = 46 },
        Object{ ID = "spectator_far", X = 1180, Y = 44, XZoom = -1 },
      },
    },
    Scroll{
      ScrollRateX = 0.85, ScrollRateY = 0.85,
      Objects{
        Object{ ID = "spectator", X = -1050, Y = 24, BLOCK_RAPID = true },
        Object{ ID = "spectator", X = -760, Y = 24, XZoom = -1 },
        Object{ ID = "spectator", X = -480, Y = 24 },
        Object{ ID = "spectator", X = -200, Y = 24, XZoom = -1 },
        Object{ ID = "spectator", X = 0, Y = 24, APPEARANCE_ROUND = { 1, 2, 3, 4 } },
        Object{ ID = "spectator", X = 200, Y = 24 },
        Object{ ID = "spectator", X = 480, Y = 24, XZoom = -1 },
        Object{ ID = "spectator", X = 760, Y = 24 },
        Object{ ID = "spectator", X = 1050, Y = 24, XZoom = -1, BLOCK_RAPID = true },
      },
    },
    -- The ground the fighters stand on.
    Scroll{
      ScrollRateX = 1.0, ScrollRateY = 1.0,
      Panel{ Image{ Index = GROUND, X = -1280, Y = 32, XZoom = 10, YZoom = 4 } },
    },
  },
  FG = Scrolls{
    -- A post in front of the fighters, passing a little faster.
    Scroll{
      ScrollRateX = 1.2, ScrollRateY = 1.0,
      Panel{ Image{ Index = POST, X = 1100, Y = 32 } },
    },
  },
}
