/*
 * Hands each finished picture to a worker thread and joins that thread before the next one starts.
 * The worker and the caller share the PictureWriter without a lock, so its fields may be touched
 * only after FinishWriting has joined.
 */
#include "cli/picture_writer.h"

#include <new>
#include <system_error>
#include <utility>

#include "base/out_of_memory.h"
#include "cli/picture_output.h"

namespace {

void WriteInHand(PictureWriter& writer) {
  try {
    WritePicture(writer.path, writer.picture, writer.error, writer.encoding);
  } catch (const std::bad_alloc&) {
    // An exception leaving the thread function would end the program at once, so it becomes a flag
    // that FinishWriting acts on.
    writer.outOfMemory = true;
  }
  writer.picture = RgbImage{};
}

}  // namespace

PictureWriter::~PictureWriter() {
  if (worker.joinable()) worker.join();
}

bool WritePictureBehind(PictureWriter& writer, const std::string& path, RgbImage picture) {
  if (!FinishWriting(writer)) return false;
  writer.path = path;
  writer.picture = std::move(picture);
  try {
    writer.worker = std::thread([&writer] { WriteInHand(writer); });
  } catch (const std::system_error&) {
    // No thread to be had: the picture is written before the next frame renders.
    WriteInHand(writer);
    return FinishWriting(writer);
  }
  return true;
}

bool FinishWriting(PictureWriter& writer) {
  if (writer.worker.joinable()) writer.worker.join();
  if (writer.outOfMemory) FatalOutOfMemory();
  return writer.error.empty();
}
