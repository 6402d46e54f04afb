/*
 * Keeps a node's image and its popup position in step with the scene's image list, which belongs
 * to the host and is walked afresh through first and next on each call. Popup position 0 means no
 * image, the positions after it follow the list, and the one past the last image opens the file
 * requester. A choice enters through chooseImage, which either walks to the image or has
 * requestImageFile load one. Positions shift when the list changes, so revalidateImage works the
 * position out again from the stored image.
 */
#include "imageramp/imagechoice.h"

#include "imageramp/shared/hostbuilds.h"
#include "imageramp/textconv.h"

#include <string.h>

namespace {

const char *const noImageText = "(none)";
const char *const loadImageText = "(load Image)";

// Sizes of the file requester's buffers, terminator included.
enum { REQUEST_BUFFER = 576, PATH_BUFFER = 1024 };

// The list is held once the handler has been activated; before that the
// scene counts as empty.
LWImageID firstImage() {
    return hostServices.imageList != nullptr ? hostServices.imageList->first() : nullptr;
}

// The image at 1-based position, or null when the list is shorter.
LWImageID imageAt(int position) {
    // The walk below starts on the first image, so without this test position 0 would give image
    // 1.
    if (position <= 0) {
        return nullptr;
    }
    LWImageID image = firstImage();
    // k is the position image stands at: position 3 takes two steps, and a list of two images ends
    // the walk with null.
    for (int k = 1; image != nullptr && k < position; ++k) {
        image = hostServices.imageList->next(image);
    }
    return image;
}

int imageCount() {
    int count = 0;
    for (LWImageID image = firstImage(); image != nullptr;
         image = hostServices.imageList->next(image)) {
        ++count;
    }
    return count;
}

// Services looked up only when they are needed, and not kept.
void *lookupNow(const char *name) {
    GlobalFunc *global = hostServices.global;
    return global != nullptr ? global(name, GFUSE_TRANSIENT) : nullptr;
}

TextConvertFunc *converterOr(TextConvertFunc *chosen) {
    return chosen != nullptr ? chosen : copyText;
}

} // namespace

// Compares handles, not names, so two images of the same name keep their own positions.
int imageIndexOf(LWImageID image) {
    if (image == nullptr) {
        return 0;
    }
    int position = 1;
    for (LWImageID at = firstImage(); at != nullptr; at = hostServices.imageList->next(at)) {
        if (at == image) {
            return position;
        }
        ++position;
    }
    return 0;
}

// With three images the count is 5: row 0 for none, rows 1 to 3 for the images, row 4 for loading.
int imagePopupCount(void *) {
    return imageCount() + 2;
}

// An image's name is written to the instance's nameBuf, so the text lasts only until the next
// image row is named.
const char *imagePopupName(void *data, int index) {
    if (index <= 0) {
        return noImageText;
    }
    LWImageID image = imageAt(index);
    if (image == nullptr) {
        return loadImageText;
    }
    ImageBandInst *inst = static_cast<ImageBandInst *>(data);
    const char *name = hostServices.imageList->name(image);
    return converterOr(hostServices.nameConvert)(inst->nameBuf, name != nullptr ? name : "",
                                                 IMAGE_NAME_BUFFER);
}

int chooseImage(ImageBandInst *inst, int value) {
    if (value == 0) {
        inst->image = nullptr;
        inst->imageIndex = 0;
        return 1;
    }
    // Tested before imageAt, which would find no image at the load row. With three images that row
    // is 4.
    if (value == imagePopupCount(inst) - 1) {
        int outcome = 0;
        LWImageID loaded = requestImageFile(&outcome);
        // A cancelled requester and one that could not run both leave the old choice in place.
        if (outcome != 1) {
            return 0;
        }
        inst->image = loaded;
        inst->imageIndex = imageIndexOf(loaded);
        return 1;
    }
    // A position the popup does not offer is kept as it is, without an image,
    // until the next focus event puts it right.
    inst->image = imageAt(value);
    inst->imageIndex = value;
    return 1;
}

LWImageID requestImageFile(int *outcome) {
    LWFileActivateFunc *request =
        reinterpret_cast<LWFileActivateFunc *>(lookupNow("File Request 2"));
    LWDirInfoFunc *dirInfo = reinterpret_cast<LWDirInfoFunc *>(lookupNow("Directory Info"));
    const char *startDirectory = dirInfo != nullptr ? dirInfo("Images") : nullptr;

    char path[REQUEST_BUFFER];
    char baseName[REQUEST_BUFFER];
    char fullName[REQUEST_BUFFER];
    // At most 575 bytes are taken, leaving room for the terminator; with no start directory the
    // path is empty.
    size_t length = startDirectory != nullptr ? strnlen(startDirectory, REQUEST_BUFFER - 1) : 0;
    if (length > 0) {
        memcpy(path, startDirectory, length);
    }
    path[length] = '\0';
    baseName[0] = '\0';
    fullName[0] = '\0';

    LWFileReqLocal record;
    record.reqType = FREQ_LOAD;
    record.result = 0;
    record.title = "Load Clip or Still";
    record.fileType = "Images";
    record.path = path;
    record.baseName = baseName;
    record.fullName = fullName;
    // One length serves path, baseName and fullName, so the three arrays must stay the same size.
    record.bufLen = REQUEST_BUFFER;
    record.pickName = nullptr;

    if (request == nullptr || request(LWFREQ_VERSION, &record) != 0) {
        *outcome = -1;
        return nullptr;
    }
    *outcome = record.result;
    if (record.result != 1 || hostServices.imageList == nullptr) {
        return nullptr;
    }
    // Whatever the requester did, the name ends inside its buffer.
    fullName[REQUEST_BUFFER - 1] = '\0';
    // Larger than the requester's buffer because a character can take more bytes in UTF-8 than in
    // the ANSI code page.
    char converted[PATH_BUFFER];
    converterOr(hostServices.pathConvert)(converted, fullName, PATH_BUFFER);
    return hostServices.imageList->load(converted);
}

// The stored handle is only compared with those in the list, so it can be looked up even after its
// image has gone. If an image before it was removed, position 3 becomes 2.
void revalidateImage(ImageBandInst *inst) {
    inst->imageIndex = imageIndexOf(inst->image);
    if (inst->imageIndex == 0) {
        inst->image = nullptr;
    }
}

void editImageButton(LWXPanelID, int) {
    LWCommandFunc *command = reinterpret_cast<LWCommandFunc *>(lookupNow("LW Command Interface"));
    if (command != nullptr) {
        command("ImageEditor");
    }
}

// The two limits differ by one and are inclusive: build 1555 converts paths but still copies
// names, and 1556 converts both, in opposite directions.
void selectConverters(HostServices &table, unsigned build) {
    table.pathConvert = build <= lastBuildWithRequesterPaths ? copyText : acpToUtf8;
    table.nameConvert = build <= lastBuildWithHostNames ? copyText : utf8ToAcp;
}
