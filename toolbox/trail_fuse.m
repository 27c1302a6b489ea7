function [Coord_out, Coord_SE_out, NumConnected_out, FrameNum_out, P_Ave_out, P_Ave_SE_out, ...
          P_Add_out, ConID_all, ConID_out] = trail_fuse(LOS, Coord_in, Coord_SE_in, FrameNum, ...
          P_Ave_in, P_Ave_SE_in, P_Add_in, MaxDistance, MaxFrameGap, MaxConID)
%TRAIL_FUSE  Connect one emitter's localisations across nearby frames and merge them.
%   [Coord_out, Coord_SE_out, NumConnected_out, FrameNum_out, P_Ave_out, ...
%    P_Ave_SE_out, P_Add_out, ConID_all, ConID_out] = TRAIL_FUSE(LOS, ...
%    Coord_in, Coord_SE_in, FrameNum, P_Ave_in, P_Ave_SE_in, P_Add_in, ...
%    MaxDistance, MaxFrameGap, MaxConID) merges each localisation, in input
%   order, into the first later one within MaxFrameGap frames and MaxDistance
%   that passes a chi-square test of positional consistency at level LOS;
%   each connected set comes out as one row.
%
%   Inputs (N localisations, D axes)
%     LOS          numeric scalar: significance level (0: every test passes).
%     Coord_in     single, N x D, D at most 3: coordinates.
%     Coord_SE_in  single, N x D: their standard errors (sigmas).
%     FrameNum     uint32, N x 1: frame numbers, not decreasing.
%     P_Ave_in     single, N x A, or empty: merged by weighted mean.
%     P_Ave_SE_in  single, N x A: their standard errors.
%     P_Add_in     single, N x B (B may be 0): merged by sum.
%     MaxDistance  numeric scalar: largest distance joined.
%     MaxFrameGap  numeric scalar: largest frame difference; Inf for any.
%     MaxConID     numeric scalar: new set IDs start at MaxConID + 1.
%   Outputs (M sets, in the input order of their last members)
%     Coord_out, Coord_SE_out  single, M x D: merged coordinates, errors.
%     NumConnected_out, FrameNum_out  uint32, M x 1: size, last frame.
%     P_Ave_out, P_Ave_SE_out  single, M x A (1 x 1 zeros without P_Ave_in).
%     P_Add_out                single, M x B: sums.
%     ConID_all, ConID_out     uint32, N x 1 and M x 1: set IDs.
%
%   Errors carry no identifier (message only): not ten inputs, sizes that do
%   not match, classes other than above, more than 3 axes, text, sparse or
%   complex; then a FrameNum that decreases, or a P_Ave_SE_in of 0 or not
%   finite on a row with finite coordinates (each names the row and the fix).
%   Example
%     [C, SE, n] = trail_fuse(0.01, single([1 1; 1.05 1]), single([0.1 0.1; 0.1 0.1]), ...
%                             uint32([1; 2]), single([]), single([]), zeros(2, 0, 'single'), ...
%                             0.5, 1, 0)
%     % one row at (1.025, 1), standard errors 0.0707, n = 2
%
%   From data of any class, rows in any order: LOCMEX_LINK.
%   Reference page: doc trail_fuse (html/trail_fuse.html in the toolbox folder).
%   See also LOCMEX_LINK, PAIR_SOLVE, PIX_BIN.

% Runs only when no module of this name comes first on the path: a module beside
% this file always does.
module_not_found(mfilename('fullpath'));
end
