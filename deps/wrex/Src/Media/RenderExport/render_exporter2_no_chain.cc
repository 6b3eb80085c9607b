// The export start while the chain's render stages are not built: a source
// without clips finishes, any other export fails after its first reader.
#include "event.h"
#include "llog.h"
#include "render_exporter2.h"

namespace wrex {

void RenderExporter2::PerformStart(const std::shared_ptr<zor::Event>& event) {
  std::shared_ptr<RenderExporterSource> source;
  std::shared_ptr<ExporterInfo2> info;
  CHECK(event->GetDataCopy("exporterSource", source)) << "event->GetDataCopy(\"exporterSource\",exporterSource)";
  CHECK(event->GetDataCopy("exporterInfo", info)) << "event->GetDataCopy(\"exporterInfo\",exporterInfo)";
  const auto clips = source->GetExporterClips();
  if (clips.empty()) {
    LOG(3) << " exporter source clip empty";
    Finish();
    notifier_->onFinish();
    return;
  }
  asyncDecode_ = info->asyncDecode;
  FErrorPtr err = InitReader(clips.front(), !info->forceSoftwareDecode);
  if (err == kWrexNoError) err = NewWrexError(3, "export render chain not available", kWrexErrorDomain);
  NotifyError(err);
}

}  // namespace wrex
