// SPDX-License-Identifier: MIT
// The GPS link as the run sequence sees it: opening the port, identifying the
// receiver, downloads, uploads and device commands, the almanac upload.
#pragma once
#include <cstdio>
#include <string>

#include "platform/converter/usb.h"

void open_gps_port();
// What a failed open of COM port index `port` (device path, errno value of
// com_open, the lock holder's process id) prints: "UART not found", then the
// device and the reason; for a permission error what the user must do or who
// owns the device, for a port held by another program who the usual holders
// are and how to find them.
std::string port_open_failure(int port, const std::string& device, int err, long holder = 0);
// What a failed open of a USB receiver (QARN_COMn=usb: or usb:N) prints:
// "UART not found", then the device and the reason; for a permission error
// the udev rule, for the kernel's garmin_gps module how to unload or
// blacklist it.
std::string usb_open_failure(int port, const UsbOpenResult& r);
void request_receiver_id();
// The identification as the first step of a download: a link that fails
// there ends the download as in any later step (gps_download).
void download_receiver_id();
// Performs the request in run.gps_request. A link that fails part-way (code
// 5 or 6) ends the download with what was received: the run goes on to its
// outputs without another receiver request, and finish reports the failure.
void gps_download();
// Upload and device commands of a G45 output.
void gps_upload();
// Uploads an almanac text file (input type 4); the file is open for reading.
void doSAlmanac(std::FILE* file);
// The identified receiver's description ("# Data read from : %s").
const std::string& receiver_description();
void print_port_stats();
// At the end of a run whose download failed part-way: "Items received before
// the link failed: N", then a NAK message; returns the failure's exit code, 0
// when the link did not fail.
int report_kept_link_failure();
