function empty_folder(folder)
%EMPTY_FOLDER  Make FOLDER exist and hold no .mat file.
if ~exist(folder, 'dir')
  mkdir(folder);
end
old = dir(fullfile(folder, '*.mat'));
for k = 1:numel(old)
  delete(fullfile(folder, old(k).name));
end
end
