// The tool's settings panel: control, data and hint tables in English and Japanese, and
// the value callbacks through which the host reads and writes the settings.
//
// The Japanese texts exist in Shift-JIS and in UTF-8; the build's host family decides
// which one a host gets (host_family.h).
#include "host_family.h"
#include "runtime/crt.h"
#include "tautskin.h"

static const double kMaxOffset = 1e6;

// Hint words are pointer-sized; integers are widened, not converted to doubles.
#define HINT(word) ((LWXPanelHint)(uintptr_t)(word))

// Japanese texts in Shift-JIS bytes, as hosts up to the 2018 family expect them.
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

// The same texts in UTF-8, as hosts of the 2020 family and later expect them.
static const char kJpVersionUtf8[] = "\xe3\x83\x90\xe3\x83\xbc\xe3\x82\xb8\xe3\x83\xa7\xe3\x83\xb3";
static const char kJpTypeUtf8[] = "\xe5\x8f\x8e\xe7\xb8\xae\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x97";
static const char kJpOffsetUtf8[] =
    "\xe3\x82\xaa\xe3\x83\x95\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88\xe5\x80\xa4";
static const char *methodTypeChoice_JpUtf8[] = {
    "\xe6\xb3\x95\xe7\xb7\x9a\xe7\xa7\xbb\xe5\x8b\x95", "\xe5\x8c\x85\xe3\x82\x80",
    "\xe5\xb7\xbb\xe3\x81\x8f", "\xe8\xb2\xbc\xe3\x82\x8b", NULL};
static LWXPanelHint hint_japanese_utf8[] = HINT_LIST(methodTypeChoice_JpUtf8);

// The Japanese labels and hints, by encoding (kLabelsShiftJis, kLabelsUtf8).
struct JapaneseTexts {
  const char *version;
  const char *type;
  const char *offset;
  LWXPanelHint *hints;
};
static const JapaneseTexts kJapaneseTexts[] = {
    {kJpVersion, kJpType, kJpOffset, hint_japanese},
    {kJpVersionUtf8, kJpTypeUtf8, kJpOffsetUtf8, hint_japanese_utf8},
};

static LWXPanelHint *hint = hint_english;
LWXPanelID xpanelID;

// Once Japanese, the tables stay Japanese for the module's life, in the encoding of the
// service that answered at the latest activation.
static void switchTablesToJapanese(void) {
  const JapaneseTexts &texts = kJapaneseTexts[panelLabelEncoding()];
  ctl[0].label = def[0].name = texts.version;
  ctl[1].label = def[1].name = texts.type;
  ctl[2].label = def[2].name = texts.offset;
  hint = texts.hints;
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
