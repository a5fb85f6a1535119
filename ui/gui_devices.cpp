// The device menu's operations in the window (Manage device, Change vehicle, Format Memory,
// Format All) and the notices for dashes found outside the Setup list. Every conversation
// with a dash runs on a worker thread through the stack's settings operations, which hold the
// dash's lock; results come back to the window thread by posting, to dialogs that may have
// been closed meanwhile (QPointer).

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "collect/device_inventory.h"
#include "collect/sidebar_entries.h"
#include "engine/store/settings.h"
#include "engine/store/setup_device.h"
#include "ui/device_dialogs.h"
#include "ui/device_notice.h"
#include "ui/mychron_gui.h"
#include "ui/session_bar.h"
#include "ui/sidebar_pane.h"

namespace zek {

namespace {

// How long a notice stays before close_toast is posted for it, in milliseconds.
constexpr int NOTICE_LIFETIME_MS = 12000;

// The Setup records as stored, each read as a SetupDevice (a record that is not an object
// reads with empty fields).
std::vector<SetupDevice> setup_records(const Json& list) {
  std::vector<SetupDevice> out;
  // A setting that is missing or not a list counts as an empty Setup list.
  if (!list.is_array()) return out;
  for (const auto& r : list) out.push_back(SetupDevice::from_json(r));
  return out;
}

// The first record with this address wins, and the caller gets a copy. Records that were not
// objects are passed over, so their empty fields cannot match an empty address.
std::optional<SetupDevice> setup_record(const Json& list, const std::string& ip) {
  for (auto& r : setup_records(list)) {
    if (r.stored.is_object() && r.ip == ip) return r;
  }
  return std::nullopt;
}

}  // namespace

void MychronGUI::run_worker(std::function<void()> work) {
  // The lock guards workers_ against the swap in join_workers. A finished thread stays in the list
  // until it is joined there.
  std::lock_guard lock(workers_mutex_);
  workers_.emplace_back([work = std::move(work)] {
    try {
      work();
    } catch (const std::exception&) {
      // The operations turn every failure into a result; nothing may escape a thread.
    }
  });
}

void MychronGUI::join_workers() {
  std::vector<std::thread> all;
  {
    // Takes the list out under the lock but joins outside it; joining while holding it would
    // deadlock with a worker that calls run_worker. A thread added after the swap is not waited
    // for here, so the stack is closed first.
    std::lock_guard lock(workers_mutex_);
    all.swap(workers_);
  }
  for (auto& t : all) t.join();
}

void MychronGUI::show_message(const std::string& kind, const std::string& title,
                              const std::string& text) {
  // A message handler given in the options replaces the box entirely.
  if (gui_options_.message) {
    gui_options_.message(kind, title, text);
    return;
  }
  auto* box = new QMessageBox(kind == "error" ? QMessageBox::Critical : QMessageBox::Information,
                              QString::fromStdString(title), QString::fromStdString(text),
                              QMessageBox::Ok, root_);
  box->setTextFormat(Qt::PlainText);  // messages quote device names
  // open() returns at once and nothing here keeps the pointer, so the box must delete itself.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();  // not modal: auto mode and the badges go on behind it
}

// ---- Retry failed ---------------------------------------------------------------------------

void MychronGUI::add_retry_failed_entry(QMenu* menu, const std::string& ip) {
  const std::size_t failed = stack_->failed_keys(ip).size();
  if (failed == 0) return;
  // Beside the dash's other download entry: after "Download all new from this dash".
  const auto actions = menu->actions();
  // Inserting before the third action makes this the new third entry. With two actions or fewer,
  // before is null and insertAction appends instead.
  QAction* before = actions.size() > 2 ? actions[2] : nullptr;
  auto* retry = new QAction(QString("Retry failed (%1)").arg(failed), menu);
  QObject::connect(retry, &QAction::triggered, [this, ip] { on_retry_failed(ip); });
  menu->insertAction(before, retry);
}

// ---- Manage device --------------------------------------------------------------------------

void MychronGUI::on_manage_device_clicked(const std::string& ip, const std::string& name) {
  QPointer<ManageDeviceDialog> dialog = new ManageDeviceDialog(root_, name, ip);
  // Fills the form from the stored Setup record while the dash is still being asked. Fallback
  // names and an empty or "Unknown" vehicle are left out, so a placeholder does not appear as a
  // value.
  Metadata prefill;
  if (const auto r = setup_record(config_value(Settings::setup_devices.key), ip)) {
    const auto& device = r->device_name;
    const auto& driver = r->driver_name;
    const auto& vehicle = r->vehicle;
    if (!device_name_is_fallback(device)) prefill["device"] = device;
    if (!driver_name_is_fallback(driver, ip)) prefill["pilota"] = driver;
    if (!vehicle.empty() && vehicle != "Unknown") prefill["veicolo"] = vehicle;
  }
  dialog->prefill(prefill);
  // Qt clears the captured QPointer when the dialog is destroyed, so each later step tests it
  // before touching the dialog.
  dialog->on_save = [this, dialog, ip, name] {
    if (!dialog) return;
    const Metadata values = dialog->entered();
    // A value no dash can store is refused here, before anything is sent or queued.
    if (auto refusal = metadata_refusal_by_label(values)) {
      dialog->set_status(*refusal, "warning");
      return;
    }
    dialog->saving();
    // The worker gets its own copy of the entered values, because widgets may only be used on the
    // window thread.
    run_worker([this, dialog, ip, name, values] {
      OpResult result = stack_->save_settings(ip, values);
      post_to_window(0, [this, dialog, ip, name, result] {
        // There are three outcomes: saved closes the dialog and shows a message; queued closes it
        // with a status line and redraws the sidebar; failed leaves it open with the reason.
        if (result.ok) {
          if (dialog) dialog->close();
          show_message("info", "Saved", "Settings updated on " + name + " (" + ip + ").");
        } else if (result.queued) {
          update_status(result.status_text, result.status_color);
          render_devices_sidebar();
          if (dialog) dialog->close();
        } else if (dialog) {
          dialog->save_failed(result.status_text);
        }
      });
    });
  };
  dialog->show();
  // The dialog is already on screen; the load runs on a worker so the window does not wait for the
  // dash.
  run_worker([this, dialog, ip] {
    SettingsLoad load = stack_->load_settings(ip);
    post_to_window(0, [dialog, load] {
      if (dialog) dialog->loaded(load);
    });
  });
}

// ---- Change vehicle -------------------------------------------------------------------------

void MychronGUI::on_change_vehicle_clicked(const std::string& ip, const std::string& name) {
  // No vehicle has been typed yet, so "x" stands in for one and the device kind is what gets
  // tested. The real value is checked on save.
  if (auto refusal = vehicle_change_refusal(stack_->device_kind(ip), "x")) {
    update_status(*refusal, "warning");
    return;
  }
  QPointer<ChangeVehicleDialog> dialog =
      new ChangeVehicleDialog(root_, name, stack_->current_vehicle(ip));
  dialog->on_save = [this, dialog, ip] {
    if (!dialog) return;
    const std::string value = dialog->value();
    // The kind is asked again, since it may have changed while the dialog was open. The value's
    // own check runs only if this one passes.
    auto refusal = vehicle_change_refusal(stack_->device_kind(ip), value);
    if (!refusal) refusal = metadata_value_refusal(metadata_field_label("veicolo"), value);
    if (refusal) {
      dialog->refuse(*refusal);
      return;
    }
    dialog->saving();
    run_worker([this, dialog, ip, value] {
      OpResult result = stack_->change_vehicle(ip, value);
      post_to_window(0, [this, dialog, result] {
        // The result goes to the status bar whether or not the dialog is still there, and the
        // dialog closes on success and failure alike.
        update_status(result.status_text, result.status_color);
        render_devices_sidebar();  // "(pending)" while the vehicle waits for the dash
        if (dialog) dialog->close();
      });
    });
  };
  dialog->show();
  dialog->activateWindow();
}

// ---- Format ---------------------------------------------------------------------------------

void MychronGUI::on_format_memory_clicked(const std::string& ip, const std::string& name,
                                           std::size_t count) {
  (void)count;  // the table's rows miss what was never listed: the dash itself is counted
  QPointer<FormatConfirmDialog> dialog =
      new FormatConfirmDialog(root_, "Format Memory", "Format " + name + " (" + ip + ")?", "Format");
  // Captures no dialog, so the outcome is reported even after the dialog has gone.
  dialog->on_confirm = [this, ip, name] {
    run_worker([this, ip, name] {
      FormatOutcome o = stack_->format(ip);
      post_to_window(0, [this, ip, name, o] {
        if (o.ok()) {
          show_message("info", "Format complete",
                       "Memory wiped on " + name + " (" + ip +
                           ").\n\nThe session list will refresh on the next auto-scan cycle.");
        } else {
          show_message("error", "Format failed",
                       "Could not format " + name + " (" + ip + "):\n\n" + o.detail());
        }
      });
    });
  };
  dialog->show();
  // Counting talks to the dash, so the dialog appears first and its count text is filled in when
  // the answer is posted back.
  run_worker([this, dialog, ip] {
    FormatPreview preview = stack_->preview_format(ip);
    post_to_window(0, [dialog, preview] {
      if (dialog) dialog->counted(format_count_text(preview), true);
    });
  });
}

void MychronGUI::on_format_all_clicked() {
  // The flag is set on confirm and cleared in the posted result, both on the window thread, so it
  // needs no lock.
  if (format_all_running_) return;
  bool any = false;
  // One record with an address is enough to go on; whether any dash is online is found out later
  // by the preview.
  for (const auto& r : setup_records(config_value(Settings::setup_devices.key)))
    any = any || (r.stored.is_object() && !r.ip.empty());
  if (!any) {
    show_message("info", "Format All",
                 "No devices configured in setup. Add devices in Settings first.");
    return;
  }
  QPointer<FormatConfirmDialog> dialog = new FormatConfirmDialog(
      root_, "Format All Devices", "Format ALL configured devices?", "Format All");
  // Shared because it must outlive this function: the posted preview result fills it and
  // on_confirm hands it to format_all.
  auto previews = std::make_shared<std::vector<FormatPreview>>();
  dialog->on_confirm = [this, previews] {
    // Set before the button is refreshed, because refresh_format_all_button reads the flag to
    // decide whether the button is enabled. The end of the run keeps the same order.
    format_all_running_ = true;
    refresh_format_all_button("Formatting\u2026");
    run_worker([this, previews] {
      auto outcomes = stack_->format_all(*previews, [this](int i, int n) {
        const std::string text =
            "Formatting " + std::to_string(i) + "/" + std::to_string(n) + "\u2026";
        // Progress is posted, since the button belongs to the window thread. With i = 2 and n = 5
        // it reads "Formatting 2/5…".
        post_to_window(0, [this, text] { refresh_format_all_button(text); });
      });
      post_to_window(0, [this, outcomes] {
        format_all_running_ = false;
        refresh_format_all_button("Format All");
        bool failed = false;
        // One failed dash makes the whole result an error: with three outcomes and one not ok, the
        // error box appears, carrying the summary of all three.
        for (const auto& o : outcomes) failed = failed || !o.ok();
        const std::string summary = SettingsOps::format_all_summary(outcomes);
        if (failed) {
          show_message("error", "Format All \u2014 finished with errors", summary);
        } else {
          show_message("info", "Format All \u2014 done", summary);
        }
      });
    });
  };
  dialog->show();
  run_worker([this, dialog, previews] {
    auto found = stack_->preview_format_all();
    post_to_window(0, [this, dialog, previews, found] {
      // If the dialog was closed during the preview, nothing more is said.
      if (!dialog) return;
      bool online = false;
      for (const auto& p : found) online = online || p.online;
      // A single online dash is enough to continue; with none, the dialog gives way to a message.
      if (!online) {
        dialog->close();
        show_message("info", "Format All",
                     "No setup devices are currently online. Bring them online and try again.");
        return;
      }
      *previews = found;
      // Comes after the previews are stored, so a confirmation acts on the same list this text was
      // made from.
      dialog->counted(format_all_count_text(found), true);
    });
  });
}

void MychronGUI::refresh_format_all_button(const std::string& text) {
  // The text is kept even when there is no session bar to show it.
  format_all_text_ = text;
  if (session_bar_) session_bar_->set_format_all_state(QString::fromStdString(text), !format_all_running_);
}

// ---- New-device notices ---------------------------------------------------------------------

void MychronGUI::show_new_device_toast(const MychronDevice& device) {
  if (!root_) return;
  // The address stands in for a driver name that is empty or "Unknown".
  const std::string name =
      device.driver_name.empty() || device.driver_name == "Unknown" ? device.ip : device.driver_name;
  QPointer<DeviceNotice> notice =
      new DeviceNotice(root_, new_device_notice_text(device), name, device.ip);
  notice->on_dismiss = [this, notice] { close_toast(notice); };
  notice->on_add = [this, notice, device, name] {
    // The order matters: the device is added before the config is saved, and setup_complete_ is
    // set before the sidebar and chip are drawn.
    stack_->add_setup_device(device);
    save_config();
    // The list is no longer empty: the "Setup now" prompt beside it would contradict it.
    setup_complete_ = true;
    render_devices_sidebar();
    show_setup_chip();  // replaces the setup banner
    log_message("Added " + name + " (" + device.ip + ") to setup.");
    close_toast(notice);
  };
  toast_stack_.push_back(notice);
  notice->show();
  notice->raise();
  layout_toasts();
  // This timer is not cancelled when the notice is closed earlier. By then the pointer is usually
  // null, and close_toast just tidies the list and lays it out again.
  post_to_window(NOTICE_LIFETIME_MS, [this, notice] { close_toast(notice); });
}

// Reached from dismissing, adding and the timeout, so it must bear being called twice for one
// notice.
void MychronGUI::close_toast(QPointer<DeviceNotice> notice) {
  if (notice) {
    // Hidden at once, while deleteLater puts off the destruction to the event loop; the notice's
    // own callback may still be running.
    notice->hide();
    notice->deleteLater();
  }
  std::erase_if(toast_stack_, [&](const QPointer<DeviceNotice>& n) { return !n || n == notice; });
  layout_toasts();
}

void MychronGUI::layout_toasts() {
  // Destroyed notices go first: they would leave gaps in the column, and the loop below uses each
  // pointer unchecked.
  std::erase_if(toast_stack_, [](const QPointer<DeviceNotice>& n) { return !n; });
  if (!root_) return;
  const int w = root_->width(), h = root_->height();
  for (std::size_t i = 0; i < toast_stack_.size(); ++i) {
    DeviceNotice* n = toast_stack_[i];
    // Places notices by window size, right-aligned and stacked downwards. In a window 1000 by 800,
    // the right edge is at 985 and the tops are near 72, 116 and 160, so a notice 300 wide starts
    // at x = 685.
    const int right = static_cast<int>(w * 0.985);
    const int top = static_cast<int>(h * 0.09 + h * 0.055 * static_cast<double>(i));
    // A notice wider than the space starts at 0, which keeps its left edge in view.
    n->move(std::max(0, right - n->width()), top);
    n->raise();
  }
}

}  // namespace zek
