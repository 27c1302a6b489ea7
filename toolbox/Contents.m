% locmex: single-molecule localisation microscopy functions (MEX)
% Version 1.2.0 04-Jan-2027
%
% Frame connection
%   locmex_link      - Link localisations across frames from the data you hold.
%   trail_fuse       - Connect one emitter's localisations across frames.
%
% Linear assignment
%   locmex_assign    - Minimum-cost assignment from a cost matrix or from triplets.
%   pair_solve       - Sparse linear assignment: minimum-cost matching, with duals.
%
% Rendering
%   locmex_render    - Image of localisations, x across and y down, in a region.
%   pix_bin          - 2D histogram image of localisations, optionally equalised.
%   voxbin           - 3D histogram volume of localisations, optionally equalised.
%   stamp_map        - Image of the time stamp of each pixel's last localisation.
%   rgb_split        - Colour a single image through a colormap, uint8 channels.
%
% Building
%   locmex_build     - Compile the modules with this host's own mex command.
%
% Debugging
%   locmex_save_call - Save the inputs of a call, to replay it outside MATLAB.
%
% Each function's help shows its calling forms, inputs, outputs, errors and
% an example; its reference page (doc <function> in MATLAB, html/ in the
% release and the Octave package) tells the choices of this toolbox and
% what differs between builds.
