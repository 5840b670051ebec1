type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: TSet;
  G1: TSet;
  G2: Integer;
  G3: TSet;
  G4: string;
  G5: Boolean;
  I6: Integer;
begin
  try
    G0 := G0;
    G3 := G3;
    raise EConvertError.Create(G4);
    if (#8364 <> G4[2]) then
      begin
        G3 := (G0 - []);
        if (24 in [22]) then
          begin
            for I6 := ((G2 mod (-1)) mod 4) to 0 do
              begin
                G2 := (-((not Int64(-1)) * (10 * I6)));
                Print(6.50);
              end;
            if (11 in [29, 13..28, 1]) then
              begin
                Inc(G2);
                Print(G4);
              end
            else
              Print((G0 - G1));
          end
        else
          case '''' of
            'a', 'd':
              Print((('vs' + G4) + ('vs' + 'vs')));
            'e':
              Dec(G2);
            'g', 'k':
              Inc(G2);
            'l'..'n':
              G2 := 7;
            'o':
              G0 := [7..30, 11];
          end;
      end;
    G4 := G4 + G4;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
