#include "quorvel/core/fathomer/frame.hpp"

#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::fathomer {
namespace fs = std::filesystem;

ScanFrame::ScanFrame(const fs::path& project, const fs::path& data, const wayfinder::SondexMode& mode,
                     const wayfinder::DaemonClientFactory& daemon_client_factory)
    : project_path(project),
      data_dir(data),
      discovery(project_path, {.mode = mode, .daemon_client_factory = daemon_client_factory}) {}

fs::path ScanFrame::output_path(std::string_view file_name) const { return data_dir / file_name; }

Json gate_answer() { return Json{{"success", false}, {"error", "bramor-sondex not available or index not ready"}}; }

bool is_ready(const Json& report) {
  const Json* success = member(report, "success");
  const Json* ready = member(report, "ready");
  return success != nullptr && truthy(*success) && ready != nullptr && truthy(*ready);
}

const Json* query_data(const Json& result) {
  const Json* success = member(result, "success");
  if (success == nullptr || !truthy(*success)) return nullptr;
  const Json* data = member(result, "data");
  static const Json NONE = nullptr;
  return data != nullptr ? data : &NONE;
}

Json take_list(Json& result, std::string_view key) {
  if (query_data(result) == nullptr) return Json::array();
  const auto data = result.find("data");
  if (data == result.end() || !data->is_object()) return Json::array();
  const auto list = data->find(key);
  if (list == data->end() || !list->is_array()) return Json::array();
  return std::move(*list);
}

void _write_json(const Json& data, const fs::path& path) {
  const std::string text = dump_json(data, 2);
  if (path.has_parent_path()) utils::make_folders(path.parent_path());
  // The data file is synced before it replaces the old one, so a crash leaves one of the two
  // whole; the folder is not synced: a rerun of the scan rebuilds a file whose new name was lost.
  utils::atomic_write(path, text, utils::FolderSync::skip);
}

}  // namespace quorvel::core::fathomer
