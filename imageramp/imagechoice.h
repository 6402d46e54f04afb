// Choosing the image-ramp node's image from the scene's image list or the
// host's file requester, and opening the host's image editor.
#ifndef MORVANE_IMAGERAMP_IMAGECHOICE_H
#define MORVANE_IMAGERAMP_IMAGECHOICE_H

#include "imageramp/imageband.h"
#include "module/services/services.h"

// Position of image in the scene's image list, from 1; 0 for null or absent.
int imageIndexOf(LWImageID image);

// The image popup: "(none)", the scene's images, "(load Image)".
int imagePopupCount(void *data);
const char *imagePopupName(void *data, int index);

// Takes popup position value as the instance's image. Returns 1 when the
// choice was taken, 0 when nothing changed (the file requester chose no file).
int chooseImage(ImageBandInst *inst, int value);

// Runs the host's file requester and loads the chosen file. outcome is -1
// when the requester failed to run, else its result (1: a file was chosen).
LWImageID requestImageFile(int *outcome);

// Brings imageIndex up to date with the list, dropping an image that left it.
void revalidateImage(ImageBandInst *inst);

// "Edit Image" button: issues the host command "ImageEditor".
void editImageButton(LWXPanelID panel, int cid);

// Picks pathConvert and nameConvert for the host's build.
void selectConverters(HostServices &table, unsigned build);

#endif
