type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Double;
  G1: TDyn;
  G2: string;
  G3: TArr;
  G4: TSet;
  G5: Char;
  G6: Integer;
  G7: Boolean;
  I8: Integer;
  C9: Integer;
begin
  try
    if G7 then
      G2 := G2 + G1[2] + IntToStr(G6) + 'a' + IntToStr((G6 div (0 shr G6)))
    else
      begin
        Print(G7);
        for I8 := 2 downto 2 do
          begin
            G4 := [26, 17, 19..31];
            G7 := (G4 <> [8, 19..25, 17]);
          end;
      end;
    Print(G2[1]);
    raise Exception.Create((G2 + G2));
    Inc(G5, (G6 div (-1)));
    case Pos(G2, G2) of
      (-1):
        begin
          begin
            C9 := 3;
            repeat
              Dec(C9);
              G1[(-2147483649)] := G1[((Pos(('Zz' + G2), G2) and 3) + 0)];
              Include(G4, 15);
              Dec(G6);
            until (C9 <= 0) or (((7.75 * 7.00) < G0) = True);
          end;
        end;
      0:
        Print((G0 >= G0));
      5..8, 9:
        Include(G4, (Low(G3) and 31));
    else
      G1 := G1;
      try
        G1[3] := G2;
      finally
        Print(G2);
      end;
    end;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
