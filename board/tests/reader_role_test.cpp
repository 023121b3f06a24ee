// Layer roles: from the file function attribute's values, and for files
// without one from the names that KiCad, Altium/Protel, Eagle, OrCAD, gEDA
// and DipTrace give their layers, with the reason naming what matched.
#include <gtest/gtest.h>

#include <string>

#include "board/role.h"

namespace svga1024::board {
namespace {

struct FunctionCase {
  const char* value;
  Role role;
  Side side;
  int copperLayer;
};

TEST(RoleTest, FileFunctions) {
  const FunctionCase cases[] = {
      {"Copper,L1,Top", Role::Copper, Side::Top, 1},
      {"Copper,L2,Inr,Plane", Role::Copper, Side::Inner, 2},
      {"Copper,L4,Bot,Signal", Role::Copper, Side::Bottom, 4},
      {"copper,l3,inr", Role::Copper, Side::Inner, 3},
      {"Soldermask,Top", Role::SolderMask, Side::Top, 0},
      {"Soldermask,Bot,1", Role::SolderMask, Side::Bottom, 0},
      {"Paste,Bot", Role::Paste, Side::Bottom, 0},
      {"Legend,Top", Role::Legend, Side::Top, 0},
      {"Profile,NP", Role::Profile, Side::None, 0},
      {"Plated,1,4,PTH,Drill", Role::PlatedDrill, Side::None, 0},
      {"NonPlated,1,2,NPTH,Rout", Role::NonPlatedDrill, Side::None, 0},
      {"MixedPlating,1,2", Role::Drill, Side::None, 0},
      {"AssemblyDrawing,Top", Role::Other, Side::None, 0},
      {"Component,L1,Top", Role::Other, Side::None, 0},
      {"Drillmap", Role::Other, Side::None, 0},
      {"Carbonmask,Top", Role::Other, Side::None, 0},
      {"Copper", Role::Copper, Side::None, 0},
      {"Copper,Lx,Top", Role::Copper, Side::Top, 0},
      {"", Role::Unknown, Side::None, 0},
  };
  for (const FunctionCase& c : cases) {
    SCOPED_TRACE(c.value);
    const LayerRole r = RoleFromFileFunction(c.value);
    EXPECT_EQ(r.role, c.role);
    EXPECT_EQ(r.side, c.side);
    EXPECT_EQ(r.copperLayer, c.copperLayer);
    if (c.role != Role::Unknown) {
      EXPECT_EQ(r.reason, std::string("file function ") + c.value);
    }
  }
}

struct NameCase {
  const char* name;
  FileKind kind;
  Role role;
  Side side;
  const char* reason;  // a part of the reason
};

constexpr FileKind G = FileKind::Gerber;
constexpr FileKind E = FileKind::Excellon;

TEST(RoleTest, FileNames) {
  const NameCase cases[] = {
      // KiCad, old and new layer names.
      {"board-F_Cu.gbr", G, Role::Copper, Side::Top, "KiCad layer F_Cu"},
      {"board-B.Cu.gbl", G, Role::Copper, Side::Bottom, "KiCad layer B.Cu"},
      {"my-board-In2_Cu.gbr", G, Role::Copper, Side::Inner, "KiCad layer In2_Cu"},
      {"board-Inner1.Cu.g3", G, Role::Copper, Side::Inner, "KiCad layer Inner1.Cu"},
      {"board-F_Mask.gbr", G, Role::SolderMask, Side::Top, "KiCad layer F_Mask"},
      {"board-B_Paste.gbr", G, Role::Paste, Side::Bottom, "KiCad layer B_Paste"},
      {"board-F_Silkscreen.gbr", G, Role::Legend, Side::Top, "KiCad layer F_Silkscreen"},
      {"board-B.SilkS.gbo", G, Role::Legend, Side::Bottom, "KiCad layer B.SilkS"},
      {"board-Edge_Cuts.gbr", G, Role::Profile, Side::None, "KiCad layer Edge_Cuts"},
      {"board-F_Fab.gbr", G, Role::Other, Side::Top, "KiCad layer F_Fab"},
      {"board-PTH-drl_map.gbr", G, Role::Other, Side::None, "KiCad layer drl_map"},
      {"board-PTH.drl", E, Role::PlatedDrill, Side::None, "KiCad layer PTH"},
      {"board-NPTH.drl", E, Role::NonPlatedDrill, Side::None, "KiCad layer NPTH"},
      {"board.drl", E, Role::Drill, Side::None, "extension .drl"},
      // Altium and Protel, any case.
      {"SE_SG_IF_V2.GTL", G, Role::Copper, Side::Top, "Altium/Protel extension .GTL"},
      {"board.gbl", G, Role::Copper, Side::Bottom, "extension .gbl"},
      {"board.G2", G, Role::Copper, Side::Inner, "Altium/Protel inner layer 2 (.G2)"},
      {"board.GP1", G, Role::Copper, Side::Inner, "internal plane 1"},
      {"board.GTS", G, Role::SolderMask, Side::Top, ".GTS"},
      {"board.GBP", G, Role::Paste, Side::Bottom, ".GBP"},
      {"board.GTO", G, Role::Legend, Side::Top, ".GTO"},
      {"board.GKO", G, Role::Profile, Side::None, "keep-out"},
      {"board.GM1", G, Role::Profile, Side::None, "mechanical layer"},
      {"board.GD1", G, Role::Other, Side::None, "drill drawing"},
      {"SE_SG_IF_V2.TXT", E, Role::Drill, Side::None, "extension .TXT"},
      {"notes.txt", G, Role::Unknown, Side::None, ""},
      // Eagle: the old extensions and the CAM jobs' names.
      {"arduino-uno.cmp", G, Role::Copper, Side::Top, "Eagle extension .cmp"},
      {"arduino-uno.SOL", G, Role::Copper, Side::Bottom, "Eagle extension .SOL"},
      {"board.stc", G, Role::SolderMask, Side::Top, ".stc"},
      {"board.sts", G, Role::SolderMask, Side::Bottom, ".sts"},
      {"board.crc", G, Role::Paste, Side::Top, ".crc"},
      {"board.plc", G, Role::Legend, Side::Top, ".plc"},
      {"board.pls", G, Role::Legend, Side::Bottom, ".pls"},
      {"board.dim", G, Role::Profile, Side::None, ".dim"},
      {"board.ly3", G, Role::Copper, Side::Inner, "Eagle layer 3"},
      {"arduino-uno.drd", E, Role::Drill, Side::None, "Eagle extension .drd"},
      {"board.xln", E, Role::Drill, Side::None, ".xln"},
      {"copper_top.gbr", G, Role::Copper, Side::Top, "the words copper, top"},
      {"soldermask_bottom.gbr", G, Role::SolderMask, Side::Bottom, "soldermask, bottom"},
      {"silkscreen_top.gbr", G, Role::Legend, Side::Top, "silkscreen, top"},
      {"profile.gbr", G, Role::Profile, Side::None, "profile"},
      {"name.topsoldermask.ger", G, Role::SolderMask, Side::Top, "topsoldermask"},
      {"name.bcream.ger", G, Role::Paste, Side::Bottom, "bcream"},
      {"name.internalplane2.ger", G, Role::Copper, Side::Inner, "internalplane2"},
      // OrCAD.
      {"rs232_cm.top", G, Role::Copper, Side::Top, "OrCAD extension .top"},
      {"rs232_cm.smb", G, Role::SolderMask, Side::Bottom, ".smb"},
      {"rs232_cm.sst", G, Role::Legend, Side::Top, ".sst"},
      {"rs232_cm.drd", G, Role::Profile, Side::None, "OrCAD (drill drawing"},
      {"thruhole.tap", E, Role::Drill, Side::None, "OrCAD extension .tap"},
      {"board.NPT", E, Role::NonPlatedDrill, Side::None, ".NPT"},
      // gEDA pcb, with its older names.
      {"hellboard.front.gbr", G, Role::Copper, Side::Top, "the words front"},
      {"board.bottom.gbr", G, Role::Copper, Side::Bottom, "bottom"},
      {"board.topmask.gbr", G, Role::SolderMask, Side::Top, "topmask"},
      {"board.bottomsilk.gbr", G, Role::Legend, Side::Bottom, "bottomsilk"},
      {"board.toppaste.gbr", G, Role::Paste, Side::Top, "toppaste"},
      {"board.outline.gbr", G, Role::Profile, Side::None, "outline"},
      {"hellboard.group1.gbr", G, Role::Copper, Side::Inner, "group1"},
      {"hellboard.plated-drill.cnc", E, Role::PlatedDrill, Side::None, "plated, drill"},
      {"numpres.pcb.output_unplated-drill.grb", E, Role::NonPlatedDrill, Side::None, "unplated, drill"},
      {"numpres.pcb.output_componentmask.grb", G, Role::SolderMask, Side::Top, "componentmask"},
      {"numpres.pcb.output_soldermask.grb", G, Role::SolderMask, Side::Bottom, "soldermask"},
      // DipTrace.
      {"TopSilk.gbr", G, Role::Legend, Side::Top, "topsilk"},
      {"BottomMask.gbr", G, Role::SolderMask, Side::Bottom, "bottommask"},
      {"Inner1.gbr", G, Role::Copper, Side::Inner, "inner1"},
      {"BoardOutline.gbr", G, Role::Profile, Side::None, "boardoutline"},
      // Folders are not the name; nothing known is nothing.
      {"top/layer.xyz/board.gbr", G, Role::Unknown, Side::None, ""},
      {"frontpanel.gbr", G, Role::Unknown, Side::None, ""},
      {"board", G, Role::Unknown, Side::None, ""},
      {"", G, Role::Unknown, Side::None, ""},
      // An Excellon file holds holes whatever its name.
      {"holes.xyz", E, Role::Drill, Side::None, "the words holes"},
      {"data.bin", E, Role::Drill, Side::None, "an Excellon file"},
      {"board-F_Cu.gbr", E, Role::Drill, Side::None, "an Excellon file, though its file name: KiCad layer F_Cu"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LayerRole r = RoleFromName(c.name, c.kind);
    EXPECT_EQ(r.role, c.role) << r.reason;
    EXPECT_EQ(r.side, c.side) << r.reason;
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
  }
}

// The copper layer's number: the top is 1; inner layers count from 2.
TEST(RoleTest, CopperLayerNumbers) {
  EXPECT_EQ(RoleFromName("board-F_Cu.gbr", G).copperLayer, 1);
  EXPECT_EQ(RoleFromName("board-In1_Cu.gbr", G).copperLayer, 2);
  EXPECT_EQ(RoleFromName("board.G1", G).copperLayer, 2);
  EXPECT_EQ(RoleFromName("board.ly3", G).copperLayer, 3);
  EXPECT_EQ(RoleFromName("board.GTL", G).copperLayer, 1);
  EXPECT_EQ(RoleFromName("board.GBL", G).copperLayer, 0);  // unknown without the stack
}

}  // namespace
}  // namespace svga1024::board
