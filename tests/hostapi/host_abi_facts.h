// The host's record layouts as its fact table gives them: byte offset and size of every
// field that the module or the stand-in host touches, and of every slot of the function
// tables, for 64-bit hosts of the 9.x family and later (Windows x64 and macOS x86_64 agree
// on every entry). Written from the table, not from hostapi/, so that the layout test
// compares two independent sources; scripts/check-abi-facts.py compares these lines with
// the table itself.
#pragma once

// FIELD(record, member, offset, size)
#define HOST_ABI_FIELDS(FIELD)                \
  FIELD(ModuleDescriptor, sysSync, 0, 4)      \
  FIELD(ModuleDescriptor, sysVersion, 4, 4)   \
  FIELD(ModuleDescriptor, sysMachine, 8, 4)   \
  FIELD(ModuleDescriptor, startup, 16, 8)     \
  FIELD(ModuleDescriptor, shutdown, 24, 8)    \
  FIELD(ModuleDescriptor, serverDefs, 32, 8)  \
  FIELD(ServerRecord, className, 0, 8)        \
  FIELD(ServerRecord, name, 8, 8)             \
  FIELD(ServerRecord, activate, 16, 8)        \
  FIELD(ServerRecord, tagInfo, 24, 8)         \
  FIELD(ServerTagInfo, string, 0, 8)          \
  FIELD(ServerTagInfo, tag, 8, 4)             \
  FIELD(LWXPanelFuncs, version, 0, 4)         \
  FIELD(LWXPanelFuncs, drawf, 8, 8)           \
  FIELD(LWXPanelFuncs, create, 16, 8)         \
  FIELD(LWXPanelFuncs, destroy, 24, 8)        \
  FIELD(LWXPanelFuncs, describe, 32, 8)       \
  FIELD(LWXPanelFuncs, hint, 40, 8)           \
  FIELD(LWXPanelFuncs, getData, 48, 8)        \
  FIELD(LWXPanelFuncs, setData, 56, 8)        \
  FIELD(LWXPanelFuncs, formGet, 64, 8)        \
  FIELD(LWXPanelFuncs, formSet, 72, 8)        \
  FIELD(LWXPanelFuncs, viewInst, 80, 8)       \
  FIELD(LWXPanelFuncs, viewRefresh, 88, 8)    \
  FIELD(LWXPanelFuncs, post, 96, 8)           \
  FIELD(LWXPanelFuncs, open, 104, 8)          \
  FIELD(LWXPanelFuncs, viewRebuild, 112, 8)   \
  FIELD(LWXPanelControl, cid, 0, 4)           \
  FIELD(LWXPanelControl, label, 8, 8)         \
  FIELD(LWXPanelControl, ctrlclass, 16, 8)    \
  FIELD(LWXPanelDataDesc, vid, 0, 4)          \
  FIELD(LWXPanelDataDesc, name, 8, 8)         \
  FIELD(LWXPanelDataDesc, datatype, 16, 8)    \
  FIELD(LWToolEvent, posRaw, 0, 24)           \
  FIELD(LWToolEvent, posSnap, 24, 24)         \
  FIELD(LWToolEvent, deltaRaw, 48, 24)        \
  FIELD(LWToolEvent, deltaSnap, 72, 24)       \
  FIELD(LWToolEvent, axis, 96, 24)            \
  FIELD(LWToolEvent, ax, 120, 24)             \
  FIELD(LWToolEvent, ay, 144, 24)             \
  FIELD(LWToolEvent, az, 168, 24)             \
  FIELD(LWToolEvent, pxRaw, 192, 8)           \
  FIELD(LWToolEvent, pxSnap, 200, 8)          \
  FIELD(LWToolEvent, pyRaw, 208, 8)           \
  FIELD(LWToolEvent, pySnap, 216, 8)          \
  FIELD(LWToolEvent, dx, 224, 4)              \
  FIELD(LWToolEvent, dy, 228, 4)              \
  FIELD(LWToolEvent, portAxis, 232, 4)        \
  FIELD(LWToolEvent, flags, 236, 4)           \
  FIELD(LWToolEvent, viewNumber, 240, 4)      \
  FIELD(LWWireDrawAccess, data, 0, 8)         \
  FIELD(LWWireDrawAccess, moveTo, 8, 8)       \
  FIELD(LWWireDrawAccess, lineTo, 16, 8)      \
  FIELD(LWWireDrawAccess, spline, 24, 8)      \
  FIELD(LWWireDrawAccess, circle, 32, 8)      \
  FIELD(LWWireDrawAccess, axis, 40, 4)        \
  FIELD(LWWireDrawAccess, text, 48, 8)        \
  FIELD(LWWireDrawAccess, pxScale, 56, 8)     \
  FIELD(LWToolFuncs, done, 0, 8)              \
  FIELD(LWToolFuncs, draw, 8, 8)              \
  FIELD(LWToolFuncs, help, 16, 8)             \
  FIELD(LWToolFuncs, dirty, 24, 8)            \
  FIELD(LWToolFuncs, count, 32, 8)            \
  FIELD(LWToolFuncs, handle, 40, 8)           \
  FIELD(LWToolFuncs, start, 48, 8)            \
  FIELD(LWToolFuncs, adjust, 56, 8)           \
  FIELD(LWToolFuncs, down, 64, 8)             \
  FIELD(LWToolFuncs, move, 72, 8)             \
  FIELD(LWToolFuncs, up, 80, 8)               \
  FIELD(LWToolFuncs, event, 88, 8)            \
  FIELD(LWToolFuncs, panel, 96, 8)            \
  FIELD(LWToolFuncs, undo, 104, 8)            \
  FIELD(LWToolFuncs, redo, 112, 8)            \
  FIELD(LWToolFuncs, track, 120, 8)           \
  FIELD(LWToolFuncs, drawScene, 128, 8)       \
  FIELD(LWToolFuncs, key, 136, 8)             \
  FIELD(LWToolFuncs, drawOverlay, 144, 8)     \
  FIELD(LWToolFuncs, drawUV, 152, 8)          \
  FIELD(LWToolFuncs, drawSceneUV, 160, 8)     \
  FIELD(LWToolFuncs, drawOverlayUV, 168, 8)   \
  FIELD(LWMeshEditTool, instance, 0, 8)       \
  FIELD(LWMeshEditTool, tool, 8, 8)           \
  FIELD(LWMeshEditTool, test, 16, 8)          \
  FIELD(LWMeshEditTool, build, 24, 8)         \
  FIELD(LWMeshEditTool, end, 32, 8)           \
  FIELD(LWMeshEditTool, select, 40, 8)        \
  FIELD(LWMeshEditTool, flags, 48, 4)         \
  FIELD(MeshEditOp, state, 0, 8)              \
  FIELD(MeshEditOp, layerNum, 8, 4)           \
  FIELD(MeshEditOp, done, 16, 8)              \
  FIELD(MeshEditOp, pointCount, 24, 8)        \
  FIELD(MeshEditOp, polyCount, 32, 8)         \
  FIELD(MeshEditOp, pointScan, 40, 8)         \
  FIELD(MeshEditOp, polyScan, 48, 8)          \
  FIELD(MeshEditOp, pointInfo, 56, 8)         \
  FIELD(MeshEditOp, polyInfo, 64, 8)          \
  FIELD(MeshEditOp, polyNormal, 72, 8)        \
  FIELD(MeshEditOp, addPoint, 80, 8)          \
  FIELD(MeshEditOp, addFace, 88, 8)           \
  FIELD(MeshEditOp, addCurve, 96, 8)          \
  FIELD(MeshEditOp, addQuad, 104, 8)          \
  FIELD(MeshEditOp, addTri, 112, 8)           \
  FIELD(MeshEditOp, addPatch, 120, 8)         \
  FIELD(MeshEditOp, remPoint, 128, 8)         \
  FIELD(MeshEditOp, remPoly, 136, 8)          \
  FIELD(MeshEditOp, pntMove, 144, 8)          \
  FIELD(MeshEditOp, polSurf, 152, 8)          \
  FIELD(MeshEditOp, polPnts, 160, 8)          \
  FIELD(MeshEditOp, polFlag, 168, 8)          \
  FIELD(MeshEditOp, polTag, 176, 8)           \
  FIELD(MeshEditOp, pntVMap, 184, 8)          \
  FIELD(MeshEditOp, addPoly, 192, 8)          \
  FIELD(MeshEditOp, addIPnt, 200, 8)          \
  FIELD(MeshEditOp, initUV, 208, 8)           \
  FIELD(MeshEditOp, pointVSet, 216, 8)        \
  FIELD(MeshEditOp, pointVGet, 224, 8)        \
  FIELD(MeshEditOp, polyTag, 232, 8)          \
  FIELD(MeshEditOp, pntSelect, 240, 8)        \
  FIELD(MeshEditOp, polSelect, 248, 8)        \
  FIELD(MeshEditOp, pointVPGet, 256, 8)       \
  FIELD(MeshEditOp, pointVEval, 264, 8)       \
  FIELD(MeshEditOp, pntVPMap, 272, 8)         \
  FIELD(MeshEditOp, edgeCount, 280, 8)        \
  FIELD(MeshEditOp, edgeScan, 288, 8)         \
  FIELD(MeshEditOp, edgeInfo, 296, 8)         \
  FIELD(MeshEditOp, edgeSelect, 304, 8)       \
  FIELD(MeshEditOp, edgePolys, 312, 8)        \
  FIELD(MeshEditOp, edgePoint1, 320, 8)       \
  FIELD(MeshEditOp, edgePoint2, 328, 8)       \
  FIELD(MeshEditOp, edgeFromPoints, 336, 8)   \
  FIELD(MeshEditOp, edgeFlip, 344, 8)         \
  FIELD(MeshEditOp, pointPos, 352, 8)         \
  FIELD(MeshEditOp, pointEdges, 360, 8)       \
  FIELD(MeshEditOp, polyType, 368, 8)         \
  FIELD(MeshEditOp, polyPoints, 376, 8)       \
  FIELD(MeshEditOp, pointFlags, 384, 8)       \
  FIELD(MeshEditOp, edgeFlags, 392, 8)        \
  FIELD(MeshEditOp, polyFlags, 400, 8)        \
  FIELD(MeshEditOp, pointData, 408, 8)        \
  FIELD(MeshEditOp, edgeData, 416, 8)         \
  FIELD(MeshEditOp, polyData, 424, 8)         \
  FIELD(MeshEditOp, fastPointScan, 432, 8)    \
  FIELD(MeshEditOp, fastEdgeScan, 440, 8)     \
  FIELD(MeshEditOp, fastPolyScan, 448, 8)     \
  FIELD(MeshEditOp, pointLayer, 456, 8)       \
  FIELD(MeshEditOp, edgeLayer, 464, 8)        \
  FIELD(MeshEditOp, polyLayer, 472, 8)        \
  FIELD(MeshEditOp, setLayer, 480, 8)         \
  FIELD(MeshEditOp, advanceLayer, 488, 8)     \
  FIELD(MeshEditOp, pointNew, 496, 8)         \
  FIELD(MeshEditOp, edgeNew, 504, 8)          \
  FIELD(MeshEditOp, polyNew, 512, 8)          \
  FIELD(MeshEditOp, genPoints, 520, 8)        \
  FIELD(MeshEditOp, genEdges, 528, 8)         \
  FIELD(MeshEditOp, genPolys, 536, 8)         \
  FIELD(MeshEditOp, vMapSelect, 544, 8)       \
  FIELD(MeshEditOp, vMapExists, 552, 8)       \
  FIELD(MeshEditOp, vMapGetDimension, 560, 8) \
  FIELD(MeshEditOp, vMapSet, 568, 8)          \
  FIELD(MeshEditOp, vMapSetIdeal, 576, 8)     \
  FIELD(MeshEditOp, vMapRename, 584, 8)       \
  FIELD(MeshEditOp, vMapRemove, 592, 8)       \
  FIELD(MeshEditOp, polySurface, 600, 8)      \
  FIELD(MeshEditOp, polType, 608, 8)          \
  FIELD(MeshEditOp, smoothingGroups, 616, 8)  \
  FIELD(MeshEditOp, setSmoothingGroups, 624, 8) \
  FIELD(EDPointInfo, pnt, 0, 8)               \
  FIELD(EDPointInfo, userData, 8, 8)          \
  FIELD(EDPointInfo, layer, 16, 4)            \
  FIELD(EDPointInfo, flags, 20, 4)            \
  FIELD(EDPointInfo, position, 24, 24)        \
  FIELD(EDPointInfo, vmapVec, 48, 8)          \
  FIELD(EDPointInfo, numEdges, 56, 4)         \
  FIELD(EDPointInfo, edges, 64, 8)            \
  FIELD(EDPolygonInfo, pol, 0, 8)             \
  FIELD(EDPolygonInfo, userData, 8, 8)        \
  FIELD(EDPolygonInfo, layer, 16, 4)          \
  FIELD(EDPolygonInfo, flags, 20, 4)          \
  FIELD(EDPolygonInfo, numPnts, 24, 4)        \
  FIELD(EDPolygonInfo, points, 32, 8)         \
  FIELD(EDPolygonInfo, surface, 40, 8)        \
  FIELD(EDPolygonInfo, type, 48, 4)           \
  FIELD(EDPolygonInfo, typeFlags, 52, 4)

// RECORD(record, size): whole records as declared, each at the largest size any family
// hands (the tool table and MeshEditOp of the 2020 family, the XPanel table of the 2015
// family and later); the stand-in host hands each family its own size.
#define HOST_ABI_RECORDS(RECORD) \
  RECORD(ModuleDescriptor, 40)   \
  RECORD(ServerRecord, 32)       \
  RECORD(ServerTagInfo, 16)      \
  RECORD(LWXPanelFuncs, 120)     \
  RECORD(LWXPanelControl, 24)    \
  RECORD(LWXPanelDataDesc, 24)   \
  RECORD(LWToolEvent, 248)       \
  RECORD(LWWireDrawAccess, 64)   \
  RECORD(LWToolFuncs, 176)       \
  RECORD(LWMeshEditTool, 56)     \
  RECORD(MeshEditOp, 632)        \
  RECORD(EDPointInfo, 72)        \
  RECORD(EDPolygonInfo, 56)

// CONSTANT(name, value): values the module passes to the host or compares with its answers.
#define HOST_ABI_CONSTANTS(CONSTANT)   \
  CONSTANT(MOD_SYSSYNC, 0x04121994)    \
  CONSTANT(MOD_SYSVER, 3)              \
  CONSTANT(MOD_MACHINE_WINDOWS, 0x300) \
  CONSTANT(MOD_MACHINE_MACOS, 0x400)   \
  CONSTANT(MOD_MACHINE_LINUX, 0x500)   \
  CONSTANT(SRVTAG_USERNAME, 0x0)       \
  CONSTANT(SRVTAG_BUTTONNAME, 0x10000) \
  CONSTANT(LANGID_USENGLISH, 1033)     \
  CONSTANT(LANGID_JAPANESE, 1041)      \
  CONSTANT(AFUNC_OK, 0)                \
  CONSTANT(AFUNC_BADVERSION, 1)        \
  CONSTANT(AFUNC_BADGLOBAL, 2)         \
  CONSTANT(LWMESHEDITTOOL_VERSION, 4)  \
  CONSTANT(LWXP_VIEW, 1)               \
  CONSTANT(LWXPRC_NONE, 0)             \
  CONSTANT(LWXPRC_DFLT, 1)             \
  CONSTANT(XPTAG_LABEL, 0x3D000B03)    \
  CONSTANT(XPTAG_STRLIST, 0x3D014503)  \
  CONSTANT(XPTAG_MIN, 0x3D014002)      \
  CONSTANT(XPTAG_MAX, 0x3D014102)      \
  CONSTANT(XPTAG_DIVADD, 0x3D021481)   \
  CONSTANT(XPTAG_CALL, 0x000DD002)     \
  CONSTANT(XPTAG_NEST, 0x00000101)     \
  CONSTANT(OPLYR_PRIMARY, 0)           \
  CONSTANT(OPLYR_BG, 2)                \
  CONSTANT(EDCOUNT_ALL, 0)             \
  CONSTANT(EDERR_NONE, 0)              \
  CONSTANT(EDDF_SELECT, 1)             \
  CONSTANT(LWPOLTYPE_FACE, 0x46414345) \
  CONSTANT(LWPOLTYPE_SUBD, 0x53554244) \
  CONSTANT(LWPOLTYPE_PTCH, 0x50544348) \
  CONSTANT(LWPOLTYPE_CURV, 0x43555256) \
  CONSTANT(LWT_EVENT_DROP, 0)          \
  CONSTANT(LWT_DIRTY_WIREFRAME, 1)     \
  CONSTANT(LWT_DIRTY_HELPTEXT, 2)      \
  CONSTANT(LWT_TEST_NOTHING, 0)        \
  CONSTANT(LWT_TEST_UPDATE, 1)         \
  CONSTANT(LWT_TEST_REJECT, 3)         \
  CONSTANT(LWT_VMEM(8), 0x1000000)     \
  CONSTANT(LWT_VMEM(9), 0x2000000)     \
  CONSTANT(LWT_PMEM(8), 0x10000)
