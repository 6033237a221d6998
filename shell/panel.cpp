// The tool's settings panel: control, data and hint tables in English and Japanese, and
// the value callbacks through which the host reads and writes the settings.
#include "runtime/crt.h"
#include "tautskin.h"

static const double kMaxOffset = 1e6;

// Hint words are pointer-sized; integers are widened, not converted to doubles.
#define HINT(word) ((LWXPanelHint)(uintptr_t)(word))

// Japanese texts in Shift-JIS bytes, as the host expects them.
static const char kJpVersion[] = "\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93";  // バージョン
static const char kJpType[] = "\x8e\xfb\x8f\x6b\x83\x5e\x83\x43\x83\x76";     // 収縮タイプ
static const char kJpOffset[] = "\x83\x49\x83\x74\x83\x5a\x83\x62\x83\x67\x92\x6c";  // オフセット値

static const char *methodTypeChoice_En[] = {"Normal", "Wrap", "Belt", "Stick", NULL};
static const char *methodTypeChoice_Jp[] = {"\x96\x40\x90\xfc\x88\xda\x93\xae",  // 法線移動
                                            "\x95\xef\x82\xde",                  // 包む
                                            "\x8a\xaa\x82\xad",                  // 巻く
                                            "\x93\x5c\x82\xe9",                  // 貼る
                                            NULL};

static LWXPanelControl ctl[] = {
    {kControlVersion, "Version", "sInfo"},
    {kControlType, "Type", "iPopChoice"},
    {kControlOffset, "Offset", "distance"},
    {0, NULL, NULL},
};

static LWXPanelDataDesc def[] = {
    {kControlVersion, "Version", "string"},
    {kControlType, "Type", "integer"},
    {kControlOffset, "Offset", "distance"},
    {0, NULL, NULL},
};

// The two hint lists differ only in the choice list of the Type control.
#define HINT_LIST(choices)                                                                  \
  {                                                                                         \
    HINT(XPTAG_LABEL), HINT(0), (LWXPanelHint) "Tautskin", HINT(0), HINT(XPTAG_STRLIST),    \
        HINT(kControlType), (LWXPanelHint)(choices), HINT(0), HINT(XPTAG_MIN),              \
        HINT(kControlOffset), HINT(0), HINT(XPTAG_MAX), HINT(kControlOffset), HINT(100000), \
        HINT(XPTAG_DIVADD), HINT(kControlVersion), HINT(0), HINT(0),                        \
  }

static LWXPanelHint hint_english[] = HINT_LIST(methodTypeChoice_En);
static LWXPanelHint hint_japanese[] = HINT_LIST(methodTypeChoice_Jp);

static LWXPanelHint *hint = hint_english;
LWXPanelID xpanelID;

// Once Japanese, the tables stay Japanese for the module's life.
static void switchTablesToJapanese(void) {
  ctl[0].label = def[0].name = kJpVersion;
  ctl[1].label = def[1].name = kJpType;
  ctl[2].label = def[2].name = kJpOffset;
  hint = hint_japanese;
}

LWXPanelID TautskinPanel(LWInstance instance) {
  (void)instance;
  // After a failed activation there may be no XPanel table to call.
  if (xpanf == NULL || GLB == NULL) return NULL;
  uintptr_t locale = (uintptr_t)GLB(LWLOCALEINFO_GLOBAL, GFUSE_TRANSIENT);
  if ((locale & LWLOCALEINFO_LANGID_MASK) == LANGID_JAPANESE) switchTablesToJapanese();
  xpanelID = xpanf->create(LWXP_VIEW, ctl);
  if (xpanelID == NULL) return NULL;
  xpanf->hint(xpanelID, 0, hint);
  xpanf->describe(xpanelID, def, TautskinGet, TautskinSet);
  return xpanelID;
}

void *TautskinGet(void *instance, uint32_t id) {
  InstData *inst = (InstData *)instance;
  switch (id) {
    case kControlVersion: return inst->versionText;
    case kControlType: return &inst->methodType;
    case kControlOffset: return &inst->offset;
    default: return NULL;
  }
}

// Known ids answer LWXPRC_DFLT (1), unknown ones LWXPRC_NONE (0).
LWXPRefreshCode TautskinSet(void *instance, uint32_t id, void *value) {
  InstData *inst = (InstData *)instance;
  switch (id) {
    case kControlVersion: return LWXPRC_DFLT;
    case kControlType:
      inst->methodType = *(const int32_t *)value;
      if (inst->methodType == kMethodNormal) {
        inst->normalsStale = 1;
        inst->amount = 0.0;
      }
      return LWXPRC_DFLT;
    case kControlOffset: {
      double offset = *(const double *)value;
      // A NaN passes both clamps and would reach every later move; keep the old offset.
      if (offset != offset) return LWXPRC_DFLT;
      if (offset < 0.0) offset = 0.0;
      if (offset > kMaxOffset) offset = kMaxOffset;
      inst->offset = offset;
      return LWXPRC_DFLT;
    }
    default: return LWXPRC_NONE;
  }
}
